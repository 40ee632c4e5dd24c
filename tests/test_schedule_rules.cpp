// Schedule and trigger rules on the device model's images.
#include "HvSensor_Quarn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Fixture whose SetUp zeroes both images and then sets up 36 enabled channels named Ch0 to Ch35,
// 20 compensation entries and 5 schedules, so each test starts from the same known images.
class ScheduleRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Zeroing first means every field a test does not set, such as InUse, Enabled, StartByTime
        // and CompensationListCount, starts at 0.
        std::memset(&sensor.CalData, 0, sizeof sensor.CalData);
        std::memset(&sensor.ConfData, 0, sizeof sensor.ConfData);
        sensor.CalData.ChannelCount = 36;
        sensor.CalData.CompensationCount = 20;
        for (int c = 0; c < 36; ++c) {
            CalChannelData& ch = sensor.CalData.Channels[c];
            ch.Enabled = 1;
            SetImageText(ch.Name, "Ch" + std::to_string(c));
            // Every channel starts with no source, so a dependency list holds only what a test
            // adds.
            ch.SourceChannel = NoChannel;
        }
        // memset fills byte by byte, so NoChannel must fit in one byte; every unused input of
        // every entry then reads as absent.
        for (auto& comp : sensor.CalData.CompensationTable)
            std::memset(comp.InputChannels, NoChannel, sizeof comp.InputChannels);
        // Only schedules 0 to 4 are counted, so schedule 5 in
        // TriggerableChannelsAreThoseOfTimeStartedSchedules lies past the end.
        sensor.ConfData.ScheduleCount = 5;
    }

    CalChannelData& channel(int c) { return sensor.CalData.Channels[c]; }
    void setName(int c, const std::string& name) { SetImageText(channel(c).Name, name); }
    // Channel c reads compensation n, whose inputs are a, b, d.
    void compensate(int c, int n, uint8_t a, uint8_t b, uint8_t d)
    {
        // Each call appends n at the next place and raises CompensationListCount, so five calls
        // for channel 35 fill places 0 to 4; entry n of the shared table is overwritten for every
        // channel that names it.
        CalChannelData& ch = channel(c);
        ch.CompensationNumbers[ch.CompensationListCount++] = static_cast<uint8_t>(n);
        uint8_t* in = sensor.CalData.CompensationTable[n].InputChannels;
        in[0] = a;
        in[1] = b;
        in[2] = d;
    }
    ScheduleSetupData& schedule(int s) { return sensor.ConfData.Schedules[s]; }
    void useSchedule(int s, bool startByTime, bool stopByTime, std::vector<uint8_t> channels)
    {
        // StartByTime and StopByTime choose time over trigger for each end; ChannelCount is taken
        // from the vector, so it always matches the copied entries.
        ScheduleSetupData& r = schedule(s);
        r.InUse = 1;
        r.StartByTime = startByTime;
        r.StopByTime = stopByTime;
        r.ChannelCount = static_cast<uint8_t>(channels.size());
        std::copy(channels.begin(), channels.end(), r.Channels);
    }
    // Method entry m is trigger-driven by trigger t on channel c.
    void trigger(int m, int t, uint8_t c)
    {
        // In these tests method s drives the start of schedule s and method s + 10 its stop, as
        // the comments at the calls show; only TriggerNumbers[0] is set.
        sensor.ConfData.Methods[m].Enabled = 1;
        sensor.ConfData.Methods[m].MethodType = 1;
        sensor.ConfData.Methods[m].TriggerNumbers[0] = static_cast<uint8_t>(t);
        sensor.ConfData.Triggers[t].InUse = 1;
        sensor.ConfData.Triggers[t].Channel = c;
    }

    std::vector<int> dependencies(int c)
    {
        // numbers[0] holds the channel to expand, and the same 25-entry array takes back the
        // ordered list, with its length in count.
        int numbers[25] = {c};
        int count = -1;
        EXPECT_TRUE(sensor.zz_findChannelDependencies(&count, numbers));
        return std::vector<int>(numbers, numbers + count);
    }
    std::vector<int> scheduleList(const std::vector<std::string>& names)
    {
        // Zeroed so a short result leaves the unused entries at 0.
        int numbers[25] = {};
        const int count = sensor.composeScheduleChannelsList(names, numbers);
        return std::vector<int>(numbers, numbers + count);
    }
    std::vector<int> monitorList(const std::vector<std::string>& names)
    {
        int numbers[25] = {};
        const int count = sensor.composeMonitoScheduleChannelsList(names, numbers);
        return std::vector<int>(numbers, numbers + count);
    }

    TSensor_Quarn sensor{nullptr};
};

using V = std::vector<int>;

TEST_F(ScheduleRules, DependenciesComeBeforeTheChannelThatNeedsThem)
{
    channel(5).SourceChannel = 3;
    EXPECT_EQ(dependencies(5), V({3, 5}));
    // The schedule list expands a named channel into its dependencies in the same order.
    EXPECT_EQ(scheduleList({"Ch5"}), V({3, 5}));

    // A chain of sources: each lands in front.
    channel(10).SourceChannel = 9;
    channel(9).SourceChannel = 8;
    EXPECT_EQ(dependencies(10), V({8, 9, 10}));

    // Compensation inputs go to the place of their input slot.
    compensate(7, 2, 4, NoChannel, 6);
    std::vector<std::string> list;
    // For compensation inputs, slot 0 lands before the channel and slot 2 after it, while the
    // NoChannel in slot 1 adds nothing.
    sensor.zz_AddChannelDependencies(list, 7, 0);
    EXPECT_EQ(list, std::vector<std::string>({"4", "7", "6"}));
    // Into a list that holds something: at the position, or at the end.
    list = {"20", "21"};
    // Position 1 of a two-entry list puts 3 between the existing entries.
    sensor.zz_AddChannelDependencies(list, 3, 1);
    EXPECT_EQ(list, std::vector<std::string>({"20", "3", "21"}));
    // Position 9 is past the end of a three-entry list, so 11 is appended.
    sensor.zz_AddChannelDependencies(list, 11, 9);
    EXPECT_EQ(list, std::vector<std::string>({"20", "3", "21", "11"}));

    // Only the first CompensationListCount numbers count.
    compensate(12, 3, 13, NoChannel, NoChannel);
    // Entry 3 stays in the table, but a count of 0 means the channel reads no compensation.
    channel(12).CompensationListCount = 0;
    EXPECT_EQ(dependencies(12), V({12}));
}

TEST_F(ScheduleRules, OverlappingNamesGiveEachChannelOnceAtItsFirstPlace)
{
    channel(5).SourceChannel = 3;
    channel(6).SourceChannel = 3;
    compensate(6, 4, 2, NoChannel, NoChannel);
    // 5 -> 3 5; 6 -> 2 3 6 (input 2 at place 0, then the source 3 at place 0
    // before it was expanded: 3 6 then 2 3 6).
    EXPECT_EQ(dependencies(6), V({2, 3, 6}));
    // Ch5 gives 3 5; Ch6 gives 2 3 6, where 3 is already present, so only 2 and then 6 are
    // appended: 3 5 2 6.
    EXPECT_EQ(scheduleList({"Ch5", "Ch6"}), V({3, 5, 2, 6}));
    // The monitor list takes names without dependencies and keeps the second Ch5 out.
    EXPECT_EQ(monitorList({"Ch5", "Ch6", "Ch5"}), V({5, 6}));
}

TEST_F(ScheduleRules, NoNamesOrUnknownNamesGiveChannelZero)
{
    // With no match, both lists fall back to the single channel 0.
    EXPECT_EQ(scheduleList({}), V({0}));
    EXPECT_EQ(monitorList({}), V({0}));
    EXPECT_EQ(scheduleList({"nothing"}), V({0}));
    // Names are compared exactly, and only among the channel records in use.
    EXPECT_EQ(monitorList({"ch5", "Ch5"}), V({5}));
    sensor.CalData.ChannelCount = 5;
    // With ChannelCount 5 only Ch0 to Ch4 are searched, so Ch5 is dropped and Ch4 stays.
    EXPECT_EQ(monitorList({"Ch5", "Ch4"}), V({4}));
}

TEST_F(ScheduleRules, ListsStopAtTwentyFiveChannels)
{
    std::vector<std::string> names;
    for (int c = 0; c < 30; ++c)
        names.push_back("Ch" + std::to_string(c));
    V first25;
    for (int c = 0; c < 25; ++c)
        first25.push_back(c);
    // 30 names in, the first 25 out, in order.
    EXPECT_EQ(monitorList(names), first25);
    EXPECT_EQ(scheduleList(names), first25);

    // One channel depending on 32 others: 15 inputs, each with a source.
    for (int k = 0; k < 5; ++k)
        compensate(35, k + 1, uint8_t(3 * k), uint8_t(3 * k + 1), uint8_t(3 * k + 2));
    for (int c = 0; c < 15; ++c)
        channel(c).SourceChannel = uint8_t(c + 15);
    channel(35).SourceChannel = 30;
    channel(30).SourceChannel = 31;
    channel(31).SourceChannel = 32;
    const V deps = dependencies(35);
    EXPECT_EQ(deps.size(), 25u);
    EXPECT_EQ(scheduleList({"Ch35"}).size(), 25u);
}

TEST_F(ScheduleRules, LoopsAndBrokenReferencesEnd)
{
    // A two-channel source loop still ends, and each member appears once.
    channel(1).SourceChannel = 2;
    channel(2).SourceChannel = 1;
    EXPECT_EQ(dependencies(1), V({1, 2}));
    channel(4).SourceChannel = 4;
    EXPECT_EQ(dependencies(4), V({4}));
    // A compensation number beyond the table is never read.
    channel(8).CompensationListCount = 1;
    channel(8).CompensationNumbers[0] = 200;
    channel(8).CompensationListCount = 9; // more than the five places
    EXPECT_EQ(dependencies(8), V({8}));

    // Every channel computed from all channels below it: a walk down every
    // path would never end; this one ends after some thousands of visits
    // (each one an entry of the walk's list).
    for (int c = 1; c < 36; ++c) {
        channel(c).SourceChannel = uint8_t(c - 1);
        for (int k = 0; k < 5; ++k) {
            channel(c).CompensationNumbers[k] = uint8_t(1 + (c * 5 + k) % 90);
        }
        channel(c).CompensationListCount = 5;
    }
    for (int n = 1; n <= 90; ++n)
        for (int i = 0; i < 3; ++i)
            sensor.CalData.CompensationTable[n].InputChannels[i] = uint8_t((n + i * 7) % 36);
    std::vector<std::string> walk;
    sensor.zz_AddChannelDependencies(walk, 35, 0);
    // The raw walk must stay under 10000 entries, so repeated channels are cut off rather than
    // walked again.
    EXPECT_LT(walk.size(), 10000u);
    const V deps = dependencies(35);
    EXPECT_LE(deps.size(), 25u);
    EXPECT_FALSE(deps.empty());
}

TEST_F(ScheduleRules, MonitorSelectionInAndOut)
{
    // Bytes of 9 would show if any stale entry survived the write.
    std::memset(schedule(0).Channels, 9, 25);
    const int channels[] = {1, 258, 7};
    // 258 is stored as 2, its low byte (258 = 256 + 2), so each value is cut to one byte.
    EXPECT_TRUE(sensor.zz_setMonitorSchedule(3, channels));
    EXPECT_EQ(schedule(0).ChannelCount, 3);
    const uint8_t expected[25] = {1, 2, 7};
    // All 25 bytes are compared, so entries 3 to 24 must be cleared to 0 rather than left at 9.
    EXPECT_EQ(0, std::memcmp(schedule(0).Channels, expected, 25));

    int count = 0;
    int out[25];
    sensor.zz_backupMonitorSchedule(&count, out);
    EXPECT_EQ(count, 3);
    // out starts unset, so the 0 in the fourth place shows that the backup writes entries past
    // count from the cleared record.
    EXPECT_EQ(V(out, out + 4), V({1, 2, 7, 0}));

    int many[40];
    for (int i = 0; i < 40; ++i)
        many[i] = i + 1;
    // 40 values are cut to 25, and the last one kept is many[24], which is 25.
    sensor.zz_setMonitorSchedule(40, many);
    EXPECT_EQ(schedule(0).ChannelCount, 25);
    EXPECT_EQ(schedule(0).Channels[24], 25);
    EXPECT_EQ(schedule(1).Enabled, 0) << "nothing written past the record's channel list";
}

TEST_F(ScheduleRules, FreeSchedulesAndTriggers)
{
    useSchedule(1, true, true, {1});
    useSchedule(2, true, true, {1});
    // Schedule 0 is free yet 3 is returned, so the search starts at 1 and finds the first schedule
    // not in use.
    EXPECT_EQ(sensor.GetNextAvailableClearedSchedule(), 3);
    useSchedule(3, true, true, {1});
    useSchedule(4, true, true, {1});
    // With 1 to 4 in use and ScheduleCount 5, 0 means none is left.
    EXPECT_EQ(sensor.GetNextAvailableClearedSchedule(), 0);

    EXPECT_EQ(sensor.GetNextFreeTrigger(), 1);
    for (int t = 1; t < 32; ++t)
        sensor.ConfData.Triggers[t].InUse = 1;
    // All 31 entries from 1 on are in use, so -1 comes back even though entry 0 is free.
    EXPECT_EQ(sensor.GetNextFreeTrigger(), -1) << "entry 0 is never handed out";
    sensor.ConfData.Triggers[17].InUse = 0;
    // The lowest free entry is returned.
    EXPECT_EQ(sensor.GetNextFreeTrigger(), 17);
}

TEST_F(ScheduleRules, ValidateTriggersFreesEntriesNoMethodRefersTo)
{
    trigger(1, 3, 5);   // start of schedule 1
    trigger(12, 4, 6);  // stop of schedule 2
    sensor.ConfData.Triggers[4].SetPoint = 2.5f;
    sensor.ConfData.Triggers[9].InUse = 1; // nobody's
    sensor.ConfData.Triggers[9].Channel = 7;
    // A disabled method still holds its trigger.
    sensor.ConfData.Methods[20].TriggerNumbers[0] = 11;
    sensor.ConfData.Triggers[11].InUse = 1;

    // Triggers 3 and 4 belong to enabled methods and 11 to a disabled one, so all three stay; 9 is
    // referenced by no method.
    sensor.ValidateTriggers();
    EXPECT_EQ(sensor.ConfData.Triggers[3].InUse, 1);
    EXPECT_EQ(sensor.ConfData.Triggers[4].InUse, 1);
    EXPECT_EQ(sensor.ConfData.Triggers[11].InUse, 1);
    const TriggerSetupData zero{};
    // The whole record of 9 is zeroed, not just InUse.
    EXPECT_EQ(0, std::memcmp(&sensor.ConfData.Triggers[9], &zero, sizeof zero));

    // The stop of schedule 2 switches from trigger to time.
    sensor.ConfData.Methods[12] = MethodSetupData{};
    sensor.ValidateTriggers();
    EXPECT_EQ(0, std::memcmp(&sensor.ConfData.Triggers[4], &zero, sizeof zero));
    EXPECT_EQ(sensor.ConfData.Triggers[3].InUse, 1);
}

TEST_F(ScheduleRules, TriggerableChannelsAreThoseOfTimeStartedSchedules)
{
    setName(2, "Depth");
    setName(5, "Cond");
    setName(9, "battery");
    setName(3, "Temp");
    channel(3).Enabled = 0;
    useSchedule(1, true, false, {2, 5, 3});
    useSchedule(2, false, true, {7});    // started by a trigger
    useSchedule(3, true, true, {5, 9});
    schedule(3).ChannelCount = 2;
    useSchedule(5, true, true, {11});    // beyond ScheduleCount
    std::vector<std::string> list{"old"};
    sensor.GetTriggerableChannels(list);
    // "old" is replaced. Schedule 2 is trigger-started and schedule 5 lies past ScheduleCount, so
    // both are left out; disabled Temp is dropped and Cond appears once. Ordered by name without
    // case: battery, Cond, Depth.
    EXPECT_EQ(list, std::vector<std::string>({"battery", "Cond", "Depth"}));

    schedule(3).InUse = 0;
    sensor.GetTriggerableChannels(list);
    // Without schedule 3, battery goes; Cond stays through schedule 1.
    EXPECT_EQ(list, std::vector<std::string>({"Cond", "Depth"}));
}

TEST_F(ScheduleRules, ScheduleHoldingTheOnlyTimeCopyOfATriggerChannelCannotBeDeleted)
{
    useSchedule(1, true, true, {2, 5});
    useSchedule(2, false, true, {8}); // starts when channel 5 rises
    trigger(2, 1, 5);
    // Schedule 2 starts on channel 5, and only schedule 1 holds 5 by time, so schedule 1 may not
    // go.
    EXPECT_TRUE(sensor.CheckTriggeredScheduleDependency(1));
    EXPECT_FALSE(sensor.CheckTriggeredScheduleDependency(2)) << "a triggered schedule itself may go";

    useSchedule(3, true, true, {5});
    // Schedule 3 also holds 5 by time, so neither is the only copy.
    EXPECT_FALSE(sensor.CheckTriggeredScheduleDependency(1));
    EXPECT_FALSE(sensor.CheckTriggeredScheduleDependency(3));

    // A stop trigger counts too; a schedule started by trigger does not
    // strike a channel.
    useSchedule(4, true, false, {1});
    trigger(14, 2, 2);
    // The stop of schedule 4 rides on channel 2, which only schedule 1 holds by time.
    EXPECT_TRUE(sensor.CheckTriggeredScheduleDependency(1));
    schedule(2).Channels[0] = 2;
    schedule(2).ChannelCount = 1;
    // Schedule 2 now holds channel 2, but it starts by trigger, so it does not count as a copy.
    EXPECT_TRUE(sensor.CheckTriggeredScheduleDependency(1));
    // A trigger number past the table is ignored.
    sensor.ConfData.Methods[14].TriggerNumbers[0] = 200;
    // With the trigger number out of range, only channel 5 remains, and schedule 3 covers it.
    EXPECT_FALSE(sensor.CheckTriggeredScheduleDependency(1));
}

} // namespace
