/*
 * Plays a serial sensor on the master side of a pseudo-terminal whose slave path the program under
 * test opens. The constructor opens the pair and starts a reader thread; run() polls the master,
 * logs the raw bytes, passes them through the optional input filter and the frame reader, and
 * hands each decoded request to handle(). handle() takes an answer from the scripts or the handler
 * tables, applies the noise and late plans, and performs each response through writeAll(), which
 * paces bytes at the line rate. Logs, scripts, handlers and plans share mutex_. Writes and their
 * timing statistics share writeMutex_, which run() samples around each answer through writes().
 */
#include "Standin.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace standin {

// The frame data is the status byte, then the command, then the payload, under content 0x81; for
// example reply(0x05, {1, 2}) with the default status gives data {0x80, 0x05, 1, 2}.
Response Response::reply(uint8_t command, Bytes payload, uint8_t status)
{
    Bytes data{status, command};
    data.insert(data.end(), payload.begin(), payload.end());
    return frame(0x81, std::move(data));
}

Standin::Standin()
{
    // posix_openpt, grantpt and unlockpt must all succeed, in this order, before the slave can be
    // opened; O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error(std::string("pseudo-terminal: ") + std::strerror(errno));
    char name[128];
    // ptsname_r fills the caller's buffer, so the path is copied into slavePath_ before name goes
    // out of scope.
    if (ptsname_r(master_, name, sizeof name) != 0)
        throw std::runtime_error(std::string("ptsname: ") + std::strerror(errno));
    slavePath_ = name;
    // Hold the slave open in raw mode: no echo or line editing before the
    // program opens it, and the master keeps working when the program closes
    // and reopens its port.
    slaveHold_ = ::open(name, O_RDWR | O_NOCTTY);
    if (slaveHold_ < 0)
        throw std::runtime_error(std::string("open ") + name + ": " + std::strerror(errno));
    termios tio{};
    tcgetattr(slaveHold_, &tio);
    cfmakeraw(&tio);
    tcsetattr(slaveHold_, TCSANOW, &tio);
    // The master is non-blocking so that run()'s read and writeAll()'s write never stall;
    // writeAll() meets EAGAIN by polling for room.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // The destructor writes a byte into this pipe so that run()'s poll wakes at once instead of
    // waiting out its 200 ms timeout.
    if (pipe(wake_) != 0)
        throw std::runtime_error("pipe");
    // Answer the null command by default, as every logger does.
    onCommand(0x00, [](const standin::Frame&) { return Responses{Response::reply(0x00, {})}; });
    // The thread starts last, once every descriptor and the default handler exist, because run()
    // uses master_ and wake_ straight away.
    thread_ = std::thread([this] { run(); });
}

// Stops and joins the reader thread before closing anything, so the thread never polls or reads a
// descriptor that has already been closed.
Standin::~Standin()
{
    stop_ = true;
    if (wake_[1] >= 0) {
        const char c = 0;
        (void)!::write(wake_[1], &c, 1);
    }
    if (thread_.joinable())
        thread_.join();
    closeMaster();
    for (int fd : wake_)
        if (fd >= 0)
            ::close(fd);
}

// Holding writeMutex_ makes a close wait for any writeAll() in progress. Setting both descriptors
// to -1 turns a second call, such as hangUp() followed by the destructor, into a no-op.
void Standin::closeMaster()
{
    std::lock_guard<std::mutex> lock(writeMutex_);
    if (master_ >= 0)
        ::close(master_);
    if (slaveHold_ >= 0)
        ::close(slaveHold_);
    master_ = -1;
    slaveHold_ = -1;
}

// Replaces any handler already set for this command byte; the lock is needed because the reader
// thread looks handlers up in handle().
void Standin::onCommand(uint8_t command, Handler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    commandHandlers_[command] = std::move(handler);
}

void Standin::onContent(uint8_t content, Handler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    contentHandlers_[content] = std::move(handler);
}

// Each response becomes a script entry of its own, appended after any entries already queued, so n
// responses answer the next n requests.
void Standin::script(const Responses& oneEach)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Response& r : oneEach)
        script_.push_back(Responses{r});
}

void Standin::scriptAnswer(Responses answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    script_.push_back(std::move(answer));
}

// Empties all three script queues but leaves the handler tables in place, so later requests fall
// through to the handlers.
void Standin::clearScript()
{
    std::lock_guard<std::mutex> lock(mutex_);
    script_.clear();
    contentScript_.clear();
    commandScript_.clear();
}

void Standin::scriptNextCommand(uint8_t code, Responses answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    commandScript_[code].push_back(std::move(answer));
}

void Standin::scriptNext(uint8_t content, Responses answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    contentScript_[content].push_back(std::move(answer));
}

// Clears the per-content and per-command queues as well as the general one, then queues each
// answer in turn; each step takes the lock on its own.
void Standin::scriptAnswers(const std::vector<Responses>& answers)
{
    clearScript();
    for (const Responses& answer : answers)
        scriptAnswer(answer);
}

std::vector<Request> Standin::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

size_t Standin::requestCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

// Returns true as soon as at least count requests are logged since the last clearLog(), and false
// on timeout. run() notifies changed_ once when a request is logged and again once it has been
// answered.
bool Standin::waitForRequests(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return requests_.size() >= count; });
}

Bytes Standin::receivedBytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

std::vector<std::string> Standin::transcript() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return transcript_;
}

// Read under mutex_ because run() feeds reader_ under the same lock.
int Standin::badFrames() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return reader_.badFrames();
}

// Only the logs are emptied; scripts, plans, their request counters and the frame reader's state
// stay as they were.
void Standin::clearLog()
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
    received_.clear();
    transcript_.clear();
}

// The transcript lock is released before writing, so a long paced send does not block readers of
// the log.
void Standin::send(const Bytes& bytes)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        transcript_.push_back("LG> " + hex(bytes));
    }
    writeAll(bytes);
}

// hungUp_ is set before the close, so that run() and handle() stop at their next check instead of
// using the closed master.
void Standin::hangUp()
{
    hungUp_ = true;
    closeMaster();
}

// wireTime assumes 10 bits per byte: at 9600 baud, 8 bytes take 8 × 10,000,000 / 9600 = 8333 µs.
// With a rate set, bytes go out 8 at a time, each chunk at start + wireTime(bytes so far). With
// rate 0, everything goes out in one write with no sleep.
void Standin::writeAll(const Bytes& bytes)
{
    std::lock_guard<std::mutex> lock(writeMutex_);
    const int rate = lineRate_;
    const auto wireTime = [rate](size_t count) {
        return std::chrono::microseconds(static_cast<int64_t>(count) * 10'000'000 / rate);
    };
    // At a line rate, bytes go out in small chunks, each when the wire would
    // have finished its last byte, so nothing arrives before its time. What
    // follows on the line's heels (the next frame of a burst) starts when the
    // line is free, not when this thread gets round to it.
    const auto now = Clock::now();
    // When the previous paced answer is still on the wire, this one starts where that one ends, so
    // a burst of frames has no gap and no overlap.
    const auto start = rate > 0 && lineFreeAt_ > now ? lineFreeAt_ : now;
    // firstStart_ is recorded only for the first write after writes() last reset it, which gives
    // run() the start of a whole answer.
    if (firstStart_ == Clock::time_point{})
        firstStart_ = start;
    const size_t chunk = rate > 0 ? 8 : bytes.size();
    size_t done = 0;
    // The loop ends early once the master is closed. A partial write advances done by what was
    // taken, and the next chunk's deadline is recomputed from done + n.
    while (done < bytes.size() && master_ >= 0) {
        const size_t n = std::min(chunk, bytes.size() - done);
        if (rate > 0)
            std::this_thread::sleep_until(start + wireTime(done + n));
        const ssize_t w = ::write(master_, bytes.data() + done, n);
        if (w > 0) {
            done += static_cast<size_t>(w);
            written_ += static_cast<size_t>(w);
            lastWrite_ = Clock::now();
        } else if (w < 0 && errno == EAGAIN) {
            pollfd p{master_, POLLOUT, 0};
            ::poll(&p, 1, 10);
        } else if (w < 0 && errno != EINTR) {
            return;
        }
        // Checked after each chunk so that the destructor is not held up by a long paced answer.
        if (stop_)
            return;
    }
    // Marks when the whole answer would have left a real line, counted from start and the full
    // size.
    if (rate > 0)
        lineFreeAt_ = start + wireTime(bytes.size());
}

// Returns the statistics since the previous call and resets the start and byte count; lastWrite_
// is kept. run() calls this just before handle() to drop unasked sends, and again after it to read
// the answer's own writes.
Standin::Writes Standin::writes()
{
    std::lock_guard<std::mutex> lock(writeMutex_);
    const Writes w{lastWrite_, firstStart_, written_};
    firstStart_ = {};
    written_ = 0;
    return w;
}

// The delay comes first. Noise with a lead time goes out as a separate send followed by a sleep;
// otherwise the noise is prepended to the frame in a single send. Silence, Taken and any Default
// left in the answer put nothing on the line.
void Standin::perform(const Response& r)
{
    if (r.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(r.delayMs));
    switch (r.kind) {
    case Response::Frame:
    case Response::Raw: {
        Bytes out = r.noiseBefore;
        if (r.noiseLeadMs > 0 && !out.empty()) {
            send(out);
            std::this_thread::sleep_for(std::chrono::milliseconds(r.noiseLeadMs));
            out.clear();
        }
        const Bytes bytes = r.kind == Response::Frame ? encodeFrame(r.content, r.data, r.badCrc) : r.data;
        out.insert(out.end(), bytes.begin(), bytes.end());
        send(out);
        break;
    }
    case Response::HangUp:
        hangUp();
        break;
    case Response::Silence:
    case Response::Default:
    case Response::Taken:
        break;
    }
}

// Restarts the request numbering and the noisy-answer count, so request 0 of the new plan is the
// next request to arrive; previous_ is kept.
void Standin::setNoise(NoisePlan plan)
{
    std::lock_guard<std::mutex> lock(mutex_);
    noise_ = std::move(plan);
    noiseRequest_ = 0;
    noisyAnswers_ = 0;
}

int Standin::noisyAnswers() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return noisyAnswers_;
}

// Every request takes a number, even when no noise results, so NoisePlan::requests indexes
// arrivals. pick runs under mutex_ and must not call any Standin method that takes that lock. The
// noise goes on the first Frame or Raw response only; if a HangUp comes first, nothing gets it.
// noisyAnswers_ counts only answers that actually received noise.
void Standin::addNoise(const standin::Frame& request, Responses& answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t number = noiseRequest_++;
    const bool repeat = previous_ && previous_->content == request.content && previous_->data == request.data;
    previous_ = request;
    const bool picked = noise_.pick && noise_.pick(request);
    const bool named =
        picked || std::find(noise_.requests.begin(), noise_.requests.end(), number) != noise_.requests.end();
    const auto& spared = noise_.sparedCommands;
    const bool sparedCommand = request.content == 0x80 && !request.data.empty() &&
                               std::find(spared.begin(), spared.end(), request.data[0]) != spared.end();
    if (noise_.bytes.empty() || !(named || (noise_.everyNewRequest && !repeat && !sparedCommand)))
        return;
    for (Response& r : answer) {
        if (r.kind == Response::Frame || r.kind == Response::Raw) {
            // Inserted at the front, so the plan's noise goes on the line ahead of any noise the
            // response already carries; the lead time is replaced only when the plan sets one.
            r.noiseBefore.insert(r.noiseBefore.begin(), noise_.bytes.begin(), noise_.bytes.end());
            if (noise_.leadMs > 0)
                r.noiseLeadMs = noise_.leadMs;
        } else if (r.kind == Response::HangUp) {
            return; // nothing goes on the line
        } else {
            continue;
        }
        ++noisyAnswers_;
        return;
    }
}

// Also drops every held answer, so nothing from an earlier plan goes out later.
void Standin::setLate(LatePlan plan)
{
    std::lock_guard<std::mutex> lock(mutex_);
    late_ = std::move(plan);
    lateRequest_ = 0;
    held_.clear();
    lateAnswers_ = 0;
}

int Standin::lateAnswers() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lateAnswers_;
}

// Each held answer is counted down by one per request, and those that reach zero are released in
// held_ order. A named, non-empty answer is then held for max(untilRequests, 1) requests, so 0
// behaves as 1. For example, with requests {0} and untilRequests 2, the answer to request 0 goes
// out ahead of the answer to request 2.
Responses Standin::takeLate(Responses& answer, bool sending)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Responses due;
    for (auto it = held_.begin(); it != held_.end();) {
        if (--it->requestsLeft == 0) {
            if (sending) {
                due.insert(due.end(), it->answer.begin(), it->answer.end());
                ++lateAnswers_;
            }
            it = held_.erase(it);
        } else {
            ++it;
        }
    }
    const size_t number = lateRequest_++;
    const auto& named = late_.requests;
    if (!answer.empty() && std::find(named.begin(), named.end(), number) != named.end()) {
        held_.push_back(Held{std::max<size_t>(late_.untilRequests, 1), answer});
        if (!late_.alsoAtOnce)
            answer.clear();
    }
    return due;
}

// A muted request still advances the noise and late counters, so request numbers in both plans
// keep matching arrivals after unmuting.
void Standin::handle(Request& request)
{
    if (muted_) {
        Responses none;
        addNoise(request.frame, none); // counted all the same
        takeLate(none, false); // and what falls due is lost
        return;
    }
    // With no script entry, this single Default makes the handlers answer.
    Responses answer{Response::byHandler()};
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const standin::Frame& f = request.frame;
        // Only one script entry is used per request, by priority: the general script, then the
        // queue for a command frame's first data byte, then the queue for the content code.
        if (!script_.empty()) {
            answer = std::move(script_.front());
            script_.pop_front();
        } else if (auto command = f.content == 0x80 && !f.data.empty() ? commandScript_.find(f.data[0])
                                                                         : commandScript_.end();
                   command != commandScript_.end() && !command->second.empty()) {
            answer = std::move(command->second.front());
            command->second.pop_front();
        } else if (auto next = contentScript_.find(f.content);
                   next != contentScript_.end() && !next->second.empty()) {
            answer = std::move(next->second.front());
            next->second.pop_front();
        }
        // A command handler wins over a content handler. The handler is copied out so that it
        // later runs without mutex_ held.
        auto c = f.content == 0x80 && !f.data.empty() ? commandHandlers_.find(f.data[0]) : commandHandlers_.end();
        if (c != commandHandlers_.end())
            handler = c->second;
        else if (auto h = contentHandlers_.find(f.content); h != contentHandlers_.end())
            handler = h->second;
    }
    // A scripted answer takes the handler's answer where it says so.
    const auto byHandler = [](const Response& r) { return r.kind == Response::Default; };
    // Only the first Default is replaced, in place, by the handler's responses. For example,
    // {wait(), byHandler()} with a handler returning {R} becomes {wait(), R}; with no handler, the
    // Default simply disappears.
    if (const auto at = std::find_if(answer.begin(), answer.end(), byHandler); at != answer.end()) {
        const Responses own = handler ? handler(request.frame) : Responses{};
        const auto index = at - answer.begin();
        answer.erase(at);
        answer.insert(answer.begin() + index, own.begin(), own.end());
    } else if (const auto taken = std::find_if(answer.begin(), answer.end(),
                                               [](const Response& r) { return r.kind == Response::Taken; });
               taken != answer.end() && handler) {
        // Carried out; what the handler would have said is lost.
        handler(request.frame);
    }
    // Noise is added before takeLate(), so a held copy keeps its noise, and answers released now
    // go out ahead of this request's own answer, noise included.
    addNoise(request.frame, answer);
    // Answers held back for this request go out ahead of its own.
    Responses late = takeLate(answer, true);
    late.insert(late.end(), answer.begin(), answer.end());
    answer = std::move(late);
    // Checked before each response, so after a HangUp or a stop the rest of the answer is dropped.
    for (const Response& r : answer) {
        if (stop_ || hungUp_)
            break;
        perform(r);
    }
}

// Runs on its own thread until stop_ or hungUp_ is set; the wake pipe only interrupts poll and is
// never read.
void Standin::run()
{
    uint8_t buf[4096];
    while (!stop_ && !hungUp_) {
        pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        const int rc = ::poll(fds, 2, 200);
        if (rc < 0 && errno != EINTR)
            break;
        if (stop_ || hungUp_)
            break;
        // POLLHUP and POLLERR also lead to a read, so that an end of file or an error shows up in
        // read's result.
        if (rc <= 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const ssize_t n = ::read(master_, buf, sizeof buf);
        // A zero or failed read sleeps 5 ms before the next poll, so a master that keeps reporting
        // hang-up does not spin the loop.
        if (n <= 0) {
            // The slave we hold keeps the master alive; an error here is final.
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        std::vector<Request> arrived;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Raw bytes are logged before the input filter, so received_ and the transcript show
            // what the PC wrote even when the filter consumes it.
            received_.insert(received_.end(), buf, buf + n);
            transcript_.push_back("PC> " + hex(buf, static_cast<size_t>(n)));
        }
        Bytes framed(buf, buf + n);
        {
            // Only filterMutex_ is held around the filter call, not mutex_.
            std::lock_guard<std::mutex> lock(filterMutex_);
            if (inputFilter_)
                framed = inputFilter_(buf, static_cast<size_t>(n));
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Each complete frame becomes a request stamped at the moment the reader returns it;
            // the answer times are filled in after handle().
            for (uint8_t b : framed)
                if (auto f = reader_.feed(b))
                    arrived.push_back(Request{std::move(*f), Clock::now(), {}, {}, 0});
        }
        // Each request is logged and waiters are woken before it is answered. Its index is kept
        // because handle() runs unlocked and clearLog() may shrink requests_ meanwhile, hence the
        // bounds check before the times are stored.
        for (Request& r : arrived) {
            size_t index;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(r);
                index = requests_.size() - 1;
            }
            changed_.notify_all();
            writes();
            handle(r);
            const Writes w = writes();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (index < requests_.size()) {
                    Request& done = requests_[index];
                    // When nothing was written, both times fall back to the moment handle()
                    // finished. answerBytes counts everything written during handle(), including
                    // released late answers and noise.
                    done.answeredAt = w.bytes > 0 ? w.last : Clock::now();
                    done.startedAt = w.start != Clock::time_point{} ? w.start : done.answeredAt;
                    done.answerBytes = w.bytes;
                }
            }
            changed_.notify_all();
        }
    }
}

} // namespace standin
