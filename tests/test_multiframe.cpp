// Long record streams in bursts of frames per request, through a
// pseudo-terminal against the stand-in: the dialogue, its recovery, and runs
// with the logger's faults injected.
#include "TransferFixture.h"

#include "SysUtils.h"

#include <QTimer>

using namespace testsupport;
using standin::Bytes;
using standin::Fault;
using standin::Response;
using standin::Responses;
using standin::hex;

namespace {

const Bytes Header(6460, 0x5A);

class MultiFrame : public TransferTest {
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        TQuarnComms::GoodRequestsInARow = 0;
        link.QuietTimeMs = 300;
    }

    // Downloads `stream` into a file that starts with a header; returns the
    // bytes the link reports and checks the file against the stream.
    int32_t download(const Bytes& stream, size_t block, int32_t expected = -1)
    {
        transfer.setBlockSize(block);
        transfer.offer(stream);
        write(path("dl.bin"), Header);
        enLinkStatus status = lsNone;
        const int32_t size = expected >= 0 ? expected : static_cast<int32_t>(stream.size());
        const int32_t got = link.RetrieveLogFile(path("dl.bin"), size, status);
        const Bytes file = read(path("dl.bin"));
        EXPECT_EQ(file.size(), Header.size() + static_cast<size_t>(got));
        if (file.size() >= Header.size()) {
            EXPECT_TRUE(std::equal(Header.begin(), Header.end(), file.begin()));
            // The stream or a part of it from its start; more than the
            // stream means bytes stored twice.
            const size_t body = file.size() - Header.size();
            EXPECT_LE(body, stream.size()) << "the file holds more bytes than the stream";
            EXPECT_TRUE(body <= stream.size() &&
                        std::equal(file.begin() + static_cast<long>(Header.size()), file.end(), stream.begin()))
                << "the file holds bytes that are not the stream's";
        }
        return got;
    }

    // Data-request frames the PC sent, as "92 0A" and so on.
    std::vector<std::string> dataRequests() const
    {
        std::vector<std::string> out;
        for (const auto& r : sensor.requests())
            out.push_back(hex({r.frame.content}) + (r.frame.data.empty() ? "" : " " + hex(r.frame.data)));
        return out;
    }

    static Bytes slice(const Bytes& s, size_t from, size_t n)
    {
        return Bytes(s.begin() + static_cast<long>(from), s.begin() + static_cast<long>(from + n));
    }
};

} // namespace

TEST_F(MultiFrame, AsksForBurstsOfTenAlternatingUntilTheEnd)
{
    const Bytes stream = standin::recordStream(20000, 1);
    EXPECT_EQ(download(stream, 256), 20000);
    const auto sent = dataRequests();
    ASSERT_GE(sent.size(), 9u);
    EXPECT_EQ(sent[0], "8A");
    for (size_t i = 1; i < sent.size(); ++i)
        EXPECT_EQ(sent[i], i % 2 ? "92 0A" : "94 0A") << i;
    // 1 + 7 x 10 full blocks, then 8 blocks and the end frame: fewer frame
    // ends than asked, so the quiet time ends the burst near the stream's end.
    EXPECT_EQ(sent.size(), 9u);
    EXPECT_TRUE(debugHas("Ooops: 9 - 10 - "));
    EXPECT_EQ(debug.back(), "Downloaded: 20000 - 20000 - 0");
}

TEST_F(MultiFrame, EndFrameInsideABurstEndsTheDownload)
{
    // A quiet time far longer than the whole download: however loaded the
    // machine is, it runs out only where it is slept out.
    link.QuietTimeMs = 30000;
    // 1 + 9 x 10 blocks of 200, then 9 blocks and the end frame: a whole
    // burst, so no quiet time is waited out.
    const Bytes stream = standin::recordStream(20000, 2);
    const uint32_t runOut = link.WaitsRunOut;
    EXPECT_EQ(download(stream, 200), 20000);
    EXPECT_EQ(link.WaitsRunOut, runOut) << "a quiet time was waited out";
    EXPECT_EQ(dataRequests().size(), 11u);
    EXPECT_FALSE(debugHas("Ooops"));
}

TEST_F(MultiFrame, FrameEndSplitOverTwoReadsIsCounted)
{
    // Far longer than the pause: the quiet time runs out only where the
    // pair is not counted.
    link.QuietTimeMs = 30000;
    // The start request's frame arrives without its ETX, which follows after
    // a pause, in a later read.
    const Bytes first = standin::encodeFrame(0x87, Bytes(300, 0x41));
    sensor.script({Response::raw(Bytes(first.begin(), first.end() - 1))});
    std::thread late([&] {
        sensor.waitForRequests(1, 10000);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        sensor.send({0x03});
    });
    std::FILE* file = std::fopen(path("dl.bin").c_str(), "wb");
    ASSERT_TRUE(file);
    uint8_t received = 0, wanted = 1, trouble = 0;
    link.BytesReceived = 0;
    const uint32_t runOut = link.WaitsRunOut;
    EXPECT_TRUE(link.getMultipleFrames(0x8A, received, wanted, trouble, file));
    late.join();
    std::fclose(file);
    EXPECT_EQ(link.WaitsRunOut, runOut) << "the pair was not counted: a quiet time was waited out";
    EXPECT_EQ(received, 0x87);
    EXPECT_EQ(trouble, 0);
    EXPECT_EQ(read(path("dl.bin")), Bytes(300, 0x41));
    EXPECT_EQ(requestHex(), "8A");
}

TEST_F(MultiFrame, BadFrameIsAskedForAgainOneFrameAtATime)
{
    const Bytes stream = standin::recordStream(30000, 3);
    // The first burst's second frame arrives with a bad CRC.
    Responses burst{Response::frame(0x91, slice(stream, 100, 100)),
                    Response::frame(0x91, slice(stream, 200, 100)).withBadCrc()};
    for (size_t k = 2; k < 10; ++k)
        burst.push_back(Response::frame(0x91, slice(stream, 100 + 100 * k, 100)));
    sensor.script({Response::byHandler()});
    sensor.scriptAnswer(burst);
    // The logger never saw a request of this content before the repeat, so its
    // answer to the recovery starts where the PC asks.
    EXPECT_EQ(download(stream, 100), 30000);
    const auto sent = dataRequests();
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent[1], "92 0A");
    EXPECT_EQ(sent[2], "92 01 00 01");
    EXPECT_EQ(sent[3], "94 0A"); // one bad burst is not yet enough to shorten them
}

TEST_F(MultiFrame, TroubleShortensBurstsAndGoodRequestsLengthenThemAgain)
{
    const Bytes stream = standin::recordStream(50000, 4);
    // Seven data requests in a row fail at their first frame; each recovery
    // works. Afterwards everything works.
    sensor.script({Response::byHandler()});
    for (int i = 0; i < 7; ++i) {
        Responses bad;
        for (int k = 0; k < 10; ++k)
            bad.push_back(Response::frame(0x91, Bytes(20, 0x33)).withBadCrc());
        sensor.scriptAnswer(bad);
        sensor.script({Response::byHandler()});
    }
    EXPECT_EQ(download(stream, 100), 50000);
    std::vector<std::string> counts;
    for (const std::string& r : dataRequests())
        if (r.size() == 5) // content and one count byte
            counts.push_back(r.substr(3));
    ASSERT_GE(counts.size(), 14u);
    const std::vector<std::string> expected{"0A", "0A", "0A", "0A", "04", "04", "04",
                                            "02", "02", "02", "02", "02", "04", "04"};
    EXPECT_EQ(std::vector<std::string>(counts.begin(), counts.begin() + 14), expected);
}

TEST_F(MultiFrame, WaitFrameMeansAskAgain)
{
    const Bytes stream = standin::recordStream(25000, 5);
    const auto nineThen = [&](Response last) {
        Responses burst;
        for (size_t k = 0; k < 9; ++k)
            burst.push_back(Response::frame(0x91, slice(stream, 200 + 200 * k, 200)));
        burst.push_back(std::move(last));
        return burst;
    };
    struct Case {
        const char* what;
        Responses answer; // to the first data request
        std::string repeat;
    };
    const Case cases[] = {
        {"wait first: the same request again", {Response::wait()}, "92 0A"},
        // Asking the whole burst again would store the first nine twice.
        {"wait as the tenth frame: the rest from the tenth", nineThen(Response::wait()), "92 01 00 09"},
        {"a frame no logger sends as the tenth", nineThen(Response::frame(0x84, {})), "92 01 00 09"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        debug.clear();
        sensor.clearLog();
        sensor.clearScript();
        sensor.script({Response::byHandler()});
        sensor.scriptAnswer(c.answer);
        EXPECT_EQ(download(stream, 200), 25000);
        const auto sent = dataRequests();
        ASSERT_GE(sent.size(), 3u);
        EXPECT_EQ(sent[1], "92 0A");
        EXPECT_EQ(sent[2], c.repeat);
    }
    EXPECT_TRUE(debugHas("BAD_FRAME0"));
}

TEST_F(MultiFrame, FailedRecoveryIsAskedForAgainInTheSameWords)
{
    // The recovery request names the frames of the failed burst already
    // stored; the logger reads that count against the failed burst. A wait
    // frame or silence in answer to the recovery moves nothing on, so the
    // repeat must name the same count: naming none would bring back the
    // frames already stored.
    const Bytes stream = standin::recordStream(30000, 11);
    const auto burstWithBadFrame = [&](size_t bad) {
        Responses burst;
        for (size_t k = 0; k < 10; ++k) {
            Response r = Response::frame(0x91, slice(stream, 200 + 200 * k, 200));
            burst.push_back(k == bad ? std::move(r).withBadCrc() : std::move(r));
        }
        return burst;
    };
    const Responses twoThenNothing{Response::frame(0x91, slice(stream, 200, 200)),
                                   Response::frame(0x91, slice(stream, 400, 200))};
    struct Case {
        const char* what;
        Responses burst;                   // answer to the first data request
        std::vector<Responses> recoveries; // answers to the recovery requests that fail
        std::vector<std::string> sent;     // from the first data request on
    };
    const Case cases[] = {
        {"wait frame", burstWithBadFrame(3), {{Response::wait()}}, {"92 0A", "92 01 00 03", "92 01 00 03", "94 0A"}},
        {"silence", burstWithBadFrame(3), {{}}, {"92 0A", "92 01 00 03", "92 01 00 03", "94 0A"}},
        {"wait frame, then silence, then a wait frame", burstWithBadFrame(6),
         {{Response::wait()}, {}, {Response::wait()}},
         {"92 0A", "92 01 00 06", "92 01 00 06", "92 01 00 06", "92 01 00 06", "94 0A"}},
        {"a burst cut short, its recovery answered by a wait frame", twoThenNothing, {{Response::wait()}},
         {"92 0A", "92 01 00 00", "92 01 00 00", "94 0A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sensor.clearLog();
        sensor.clearScript();
        sensor.script({Response::byHandler()});
        sensor.scriptAnswer(c.burst);
        for (const Responses& r : c.recoveries)
            sensor.scriptAnswer(r.empty() ? Responses{Response::silence()} : r);
        // download() checks the file holds the stream and nothing else.
        EXPECT_EQ(download(stream, 200), 30000);
        const auto sent = dataRequests();
        ASSERT_GT(sent.size(), c.sent.size());
        EXPECT_EQ(std::vector<std::string>(sent.begin() + 1, sent.begin() + 1 + static_cast<long>(c.sent.size())),
                  c.sent);
    }
}

TEST_F(MultiFrame, LateAnswersAndStrayBytesAtADistance)
{
    // Frames that answer an earlier request (a burst of the other parity,
    // the first block after the start, the end of a start, a command's
    // reply) arrive ahead of a burst: they count toward none of its frame
    // ends and fail nothing, so the download asks exactly what a clean one
    // asks. 1 + 7 x 10 blocks, then 8 and the end frame.
    const Bytes stream = standin::recordStream(20000, 1);
    std::vector<std::string> clean{"8A"};
    for (int i = 1; i < 9; ++i)
        clean.push_back(i % 2 ? "92 0A" : "94 0A");
    struct Case {
        const char* what;
        standin::LatePlan late;
        std::vector<Responses> script; // answers ahead of the handlers'
        int baud;
        standin::NoisePlan noise;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"every burst again, after the next request", {{0, 1, 2, 3, 4, 5, 6, 7}, 1, true}, {}, 0, {}, clean},
        {"a command's reply and the end of a start ahead of bursts",
         {},
         {{Response::reply(0x02, {0x00}), Response::byHandler()},
          {Response::frame(0x97, {}), Response::frame(0x87, Bytes(256, 0x41)), Response::byHandler()}},
         0,
         {},
         clean},
        // A stray byte 150 ms ahead of the second burst spoils it: it is
        // asked again one frame at a time, and nothing is stored twice.
        {"a stray byte ahead of a burst",
         {},
         {},
         460800,
         {{0x00}, {1}, false, {}, 150},
         {"8A", "92 0A", "92 01 00 00", "94 0A", "92 0A", "94 0A", "92 0A", "94 0A", "92 0A", "94 0A", "92 0A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        debug.clear();
        sensor.clearLog();
        sensor.setLineRate(c.baud);
        sensor.scriptAnswers(c.script);
        sensor.setLate(c.late);
        sensor.setNoise(c.noise);
        // download() checks the file holds the stream and nothing else.
        EXPECT_EQ(download(stream, 256), 20000);
        EXPECT_EQ(dataRequests(), c.sent);
        EXPECT_FALSE(debugHas("BAD_FRAME0"));
        EXPECT_EQ(sensor.lateAnswers(), static_cast<int>(c.late.requests.size()));
    }
    sensor.clearLate();
    sensor.clearNoise();
}

TEST_F(MultiFrame, LateFramesAreNoQuietLine)
{
    // At the line's rate, answers to an earlier request take longer than
    // the quiet time to pass ahead of the burst: they count for nothing,
    // but the line is not quiet while they come.
    sensor.setLineRate(19200);
    link.QuietTimeMs = 300;
    Responses answer;
    for (int k = 0; k < 10; ++k)
        answer.push_back(Response::frame(0x93, Bytes(64, 0x11))); // about 370 ms in all
    answer.push_back(Response::frame(0x91, Bytes(64, 0x22)));
    answer.push_back(Response::frame(0x91, Bytes(64, 0x33)));
    sensor.scriptAnswer(answer);
    std::FILE* file = std::fopen(path("dl.bin").c_str(), "wb");
    ASSERT_TRUE(file);
    uint8_t received = 0, wanted = 2, trouble = 0;
    link.BytesReceived = 0;
    link.ExpectedSize = 100000;
    EXPECT_TRUE(link.getMultipleFrames(0x92, received, wanted, trouble, file));
    std::fclose(file);
    EXPECT_EQ(received, 0x91);
    EXPECT_EQ(trouble, 0);
    Bytes expected(64, 0x22);
    expected.insert(expected.end(), 64, 0x33);
    EXPECT_EQ(read(path("dl.bin")), expected);
    EXPECT_EQ(requestHex(), "92");
}

TEST_F(MultiFrame, JudgesFramesAgainstTheRequest)
{
    struct Case {
        uint8_t frame, request, result;
    };
    const Case cases[] = {
        {0x82, 0x92, 5}, {0x82, 0x8A, 5}, {0x91, 0x92, 0}, {0x93, 0x94, 0}, {0x93, 0x92, 7},
        {0x91, 0x94, 7}, {0x8D, 0x92, 0}, {0x95, 0x94, 0}, {0x97, 0x92, 7}, {0x87, 0x94, 7},
        {0x87, 0x8A, 0}, {0x97, 0x8A, 0}, {0x91, 0x8A, 0},
    };
    for (const Case& c : cases) {
        link.RxFrame.Buffer[0] = c.frame;
        EXPECT_EQ(link.checkIO(c.request), c.result) << hex({c.frame, c.request});
    }
    for (int t = 0; t <= 255; ++t)
        EXPECT_EQ(TQuarnComms::framesWanted(static_cast<uint8_t>(t)), t <= 3 ? 10 : t <= 6 ? 4 : 2) << t;
}

TEST_F(MultiFrame, SevenFailedAttemptsStopTheDownload)
{
    const Bytes stream = standin::recordStream(30000, 6);
    sensor.script({Response::byHandler()});
    for (int i = 0; i < 7; ++i)
        sensor.script({Response::wait()});
    const int32_t got = download(stream, 300);
    EXPECT_EQ(got, 300);
    EXPECT_EQ(dataRequests().size(), 8u);
    EXPECT_EQ(debug.back(), "Downloaded: 30000 - 300 - 29700");
}

TEST_F(MultiFrame, AbortStopsBeforeTheNextRequest)
{
    const Bytes stream = standin::recordStream(40000, 7);
    size_t seen = 0;
    link.OnRxActivity = [&](QObject*) {
        if (sensor.requestCount() >= 3 && seen == 0) {
            seen = sensor.requestCount();
            link.AbortFileXfer();
        }
    };
    const int32_t got = download(stream, 256);
    link.OnRxActivity = nullptr;
    EXPECT_LT(got, 40000);
    EXPECT_GT(got, 0);
    Sleep(100);
    EXPECT_EQ(sensor.requestCount(), seen);
}

TEST_F(MultiFrame, AbortDuringAFailingBurstAsksNoMore)
{
    // The logger falls silent after the start; the user cancels while the
    // first data request waits. Its repeats must not go out.
    const Bytes stream = standin::recordStream(40000, 7);
    sensor.script({Response::byHandler()});
    for (int i = 0; i < 7; ++i)
        sensor.script({Response::silence()});
    int sends = 0;
    link.OnTxActivity = [&](QObject*) {
        if (++sends == 2)
            link.AbortFileXfer();
    };
    const int32_t got = download(stream, 256);
    link.OnTxActivity = nullptr;
    EXPECT_EQ(got, 256);
    Sleep(100);
    EXPECT_EQ(dataRequests(), (std::vector<std::string>{"8A", "92 0A"}));
}

TEST_F(MultiFrame, OverfullBurstStillArrivesWhole)
{
    // Blocks of 509 bytes of 0x10 are over 1 KB each on the wire: ten of
    // them do not fit the burst buffer.
    const Bytes stream(509 * 45, 0x10);
    EXPECT_EQ(download(stream, 509), static_cast<int32_t>(stream.size()));
}

TEST_F(MultiFrame, FullDiskStopsAndSaysSo)
{
    transfer.setBlockSize(256);
    transfer.offer(standin::recordStream(30000, 8));
    enLinkStatus status = lsNone;
    EXPECT_EQ(link.RetrieveLogFile("/dev/full", 30000, status), 0);
    EXPECT_TRUE(debugHas("Cannot write to /dev/full"));
    // Nothing is asked after the block that did not fit.
    Sleep(100);
    EXPECT_EQ(sensor.requestCount(), 1u);
}

TEST_F(MultiFrame, HangUpKeepsWhatArrivedAndEndsPromptly)
{
    // A quiet time far longer than the download: however loaded the
    // machine is, it runs out only where the hang-up is not noticed.
    link.QuietTimeMs = 30000;
    sensor.setLineRate(460800);
    const Bytes stream = standin::recordStream(60000, 9);
    transfer.hangUpAfter(25000);
    size_t sent = 0;
    link.OnTxActivity = [&](QObject*) { ++sent; };
    const uint32_t runOut = link.WaitsRunOut;
    const int32_t got = download(stream, 500);
    EXPECT_EQ(link.WaitsRunOut, runOut) << "the hang-up was noticed only at the quiet time";
    link.OnTxActivity = nullptr;
    EXPECT_EQ(sent, sensor.requestCount()) << "sent after the hang-up";
    EXPECT_FALSE(link.PortOpen);
    // The whole frames that reached the port before the frame cut in half
    // are kept (the system drops what the port had not yet read when the
    // line went away).
    EXPECT_LE(got, 24500);
    EXPECT_GE(got, 24500 - 4000);
    EXPECT_EQ(got % 500, 0);
    EXPECT_TRUE(debugHas("************PORT_CLOSED*****************"));
    EXPECT_EQ(debug.back(), "Downloaded: 60000 - " + std::to_string(got) + " - " + std::to_string(60000 - got));

    const double cpu0 = processCpuSeconds();
    const auto t1 = std::chrono::steady_clock::now();
    pumpUntil([] { return false; }, 500);
    EXPECT_LT((processCpuSeconds() - cpu0) / secondsSince(t1), 0.5);
}

// ---------------------------------------------------------------------------
// Fault runs: a 200 KB download with about one fault per 2 KB of what the
// logger sends either arrives whole or ends short and says so; it never holds
// a wrong or doubled byte.

struct FaultRun {
    const char* name;
    std::vector<Fault> kinds;
    uint32_t seed;
    int baud;     // 0: unpaced
    size_t block; // the logger's block size
    int bytesPerFault = 2048;
    int recoveryBusyPercent = 0;
};

void PrintTo(const FaultRun& run, std::ostream* os)
{
    *os << run.name;
}

class MultiFrameFaults : public MultiFrame, public ::testing::WithParamInterface<FaultRun> {};

TEST_P(MultiFrameFaults, NeverStoresAWrongByte)
{
    const FaultRun& run = GetParam();
    link.QuietTimeMs = 300;
    sensor.setLineRate(run.baud);
    const Bytes stream = standin::recordStream(200 * 1024, run.seed);
    transfer.setFaults({run.kinds, run.bytesPerFault, run.seed, run.recoveryBusyPercent});
    const auto t0 = std::chrono::steady_clock::now();
    // download() checks that the file holds the header and then only the
    // stream's own bytes, in order, as many as the link reports.
    const int32_t got = download(stream, run.block);
    auto stats = transfer.stats();
    const std::string said = "Downloaded: " + std::to_string(stream.size()) + " - " + std::to_string(got) + " - " +
                             std::to_string(static_cast<int32_t>(stream.size()) - got);
    EXPECT_EQ(debug.back(), said);
    // A download may end short (seven failed attempts of one request), but
    // not before faults have been met.
    const int meant = static_cast<int>(stream.size()) / run.bytesPerFault;
    EXPECT_GE(stats.totalFaults(), got == static_cast<int32_t>(stream.size()) ? meant * 2 / 5 : 7);
    if (meant >= 10 * static_cast<int>(run.kinds.size())) {
        for (Fault kind : run.kinds)
            EXPECT_GE(stats.faults[kind], 1) << standin::faultName(kind);
    }
    std::printf("[ %s ] %d of %zu bytes, %d faults, %zu requests, %zu recoveries, %.1f s\n", run.name, got,
                stream.size(), stats.totalFaults(), stats.requests, stats.recoveries, secondsSince(t0));
}

static std::string runName(const ::testing::TestParamInfo<FaultRun>& info)
{
    return info.param.name;
}

static const std::vector<Fault> AllKinds{Fault::Noise,    Fault::DroppedByte, Fault::BadCrc, Fault::RepeatedBlock,
                                         Fault::CutShort, Fault::WaitFrame,   Fault::Silence};

// Each kind once, all kinds mixed with two seeds, and all kinds mixed at
// about one frame in thirty with several seeds, where the logger is also
// still busy for a quarter of the requests that recover a failed burst; some runs paced, so that
// bytes are still on their way while the PC decides. The sanitizer build,
// which checks memory rather than the protocol, runs the mixed ones.
static std::vector<FaultRun> faultRuns()
{
    std::vector<FaultRun> runs{FaultRun{"Mixed1", AllKinds, 8, 0, 128}, FaultRun{"Mixed2", AllKinds, 9, 460800, 256}};
    static const char* const fewNames[] = {"FewMixed1", "FewMixed2", "FewMixed3", "FewMixed4", "FewMixed5"};
    for (uint32_t i = 0; i < 5; ++i)
        runs.push_back(FaultRun{fewNames[i], AllKinds, 21 + i, 0, 256, 256 * 30, 25});
#ifndef BRINDLECOT_SANITIZED
    const std::vector<FaultRun> kinds{
        FaultRun{"Noise", {Fault::Noise}, 1, 0, 500},
        FaultRun{"DroppedByte", {Fault::DroppedByte}, 2, 460800, 500},
        FaultRun{"BadCrc", {Fault::BadCrc}, 3, 0, 500},
        FaultRun{"RepeatedBlock", {Fault::RepeatedBlock}, 4, 460800, 500},
        FaultRun{"WaitFrame", {Fault::WaitFrame}, 5, 0, 256},
        // Bursts that break off need small blocks to get through at all.
        FaultRun{"CutShort", {Fault::CutShort}, 6, 460800, 128},
        FaultRun{"Silence", {Fault::Silence}, 7, 0, 128},
    };
    runs.insert(runs.end(), kinds.begin(), kinds.end());
#endif
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Kinds, MultiFrameFaults, ::testing::ValuesIn(faultRuns()), runName);
