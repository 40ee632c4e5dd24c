// Files to the logger: the images, coded when that makes them smaller, sent in
// acknowledged blocks.
#include "PSQuarnComms.h"

#include "FileHandle.h"
#include "filecompression.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <sys/stat.h>

// Destroying a prepared file closes it and deletes the coded copies it lists, so they never
// outlive the object that owns them.
TPreparedFile::~TPreparedFile()
{
    removeTemporaries();
}

// The moved-from object's name and list are cleared so that its own destructor deletes nothing the
// new owner still needs.
TPreparedFile::TPreparedFile(TPreparedFile&& other) noexcept
    : Problem(std::move(other.Problem)), toSend_(std::move(other.toSend_)), open_(std::move(other.open_)),
      temporaries_(std::move(other.temporaries_))
{
    other.toSend_.clear();
    other.temporaries_.clear();
}

TPreparedFile& TPreparedFile::operator=(TPreparedFile&& other) noexcept
{
    // Before taking over, this object's own copies are removed; a self-move is skipped so that it
    // does not delete the copies it would keep.
    if (this != &other) {
        removeTemporaries();
        Problem = std::move(other.Problem);
        toSend_ = std::move(other.toSend_);
        open_ = std::move(other.open_);
        temporaries_ = std::move(other.temporaries_);
        other.toSend_.clear();
        other.temporaries_.clear();
    }
    return *this;
}

void TPreparedFile::removeTemporaries()
{
    // The file is closed before its copies are deleted, so the one being sent is not removed while
    // still open here.
    close();
    for (const std::string& name : temporaries_)
        std::remove(name.c_str());
    temporaries_.clear();
}

bool TQuarnComms::SendFile(const std::string& name, uint8_t compress, enLinkStatus& status)
{
    // Any exception caught while preparing or sending is thrown again here, after the prepared
    // file has already been destroyed and its copies removed.
    const TSendingEnd end = SendFileEnding(name, compress, status);
    if (end.How == seCut)
        std::rethrow_exception(end.Error);
    return end.Taken();
}

TSendingEnd TQuarnComms::SendFileEnding(const std::string& name, uint8_t compress, enLinkStatus& status)
{
    TSendingEnd end;
    try {
        // The prepared file lives only in this block, so its destructor cleans up whether sending
        // returns or throws.
        TPreparedFile file = PrepareFile(name, compress);
        end = SendPreparedFile(file, status);
    } catch (...) {
        end.How = seCut;
        end.Error = std::current_exception();
    }
    return end;
}

TPreparedFile TQuarnComms::PrepareFile(const std::string& name, uint8_t compress)
{
    TPreparedFile file;

    // Only a file can be sent: a missing name or a folder fails here, with
    // a status that says so and nothing on the line.
    struct stat info {};
    // errno is taken straight after stat, before strerror or Debug could change it.
    const int found = ::stat(name.c_str(), &info) == 0 ? 0 : errno;
    if (found != 0 || !S_ISREG(info.st_mode)) {
        const std::string why = found != 0 ? std::strerror(found)
                                : S_ISDIR(info.st_mode) ? std::string("It is a folder")
                                                        : std::string("It is not a file");
        Debug("Cannot read " + name + ": " + why);
        file.Problem = FileProblemText("Cannot read file", name, why);
        return file;
    }
    // Uncompressed, the original is sent as it is and nothing temporary is listed.
    if (!compress) {
        openToSend(file, name);
        return file;
    }

    const std::string base = TFileCompression::baseName(name);
    const std::string wrapper = base + ".cmp";
    const std::string checkCopy = base + ".bindup";
    // The coded copies go with the prepared file, on every way out.
    for (const std::string& temp : {wrapper, checkCopy})
        if (temp != name)
            file.temporaries_.push_back(temp);

    std::unique_ptr<TFileCompression> coder(new TFileCompression(this));
    // The coded form must expand back to the very file before it is used;
    // when anything here fails the coded copies stay for inspection.
    std::string problem;
    // The chain stops at the first failing step: it codes the file into the wrapper, expands that
    // into the check copy and compares the check copy with the source.
    if (!coder->compressFileName(base, TFileCompression::extension(name), &problem) ||
        !coder->decompressFileName(base, ".bindup", &problem) || !coder->areFilesSame(name, checkCopy, &problem)) {
        file.Problem = !problem.empty() ? problem : FileProblemText("Cannot write file", wrapper, std::string());
        Debug("Cannot prepare " + name + " for sending");
        // Emptying the list keeps both copies on disk, since neither removeTemporaries nor the
        // destructor will find them any more.
        file.temporaries_.clear();
        return file;
    }
    // For example, a 10000-byte file whose wrapper is 12000 bytes gives false here, so
    // RLE_EncodeFile is not asked for the coded form.
    const bool smaller = coder->getFileLength(wrapper) < coder->getFileLength(name);
    if (!coder->RLE_EncodeFile(name, smaller, &problem)) {
        file.Problem = !problem.empty() ? problem : FileProblemText("Cannot write file", wrapper, std::string());
        Debug("Cannot prepare " + name + " for sending");
        return file;
    }
    // The wrapper, not the original, goes on the line; it stays listed until the send is over.
    openToSend(file, wrapper);
    return file;
}

void TQuarnComms::openToSend(TPreparedFile& file, const std::string& toSend)
{
    file.open_ = openFile(toSend, "rb");
    // On failure the copies are removed at once and toSend_ stays empty.
    if (!file.open_) {
        const std::string why = std::strerror(errno);
        Debug("Cannot read " + toSend + ": " + why);
        file.Problem = FileProblemText("Cannot read file", toSend, why);
        file.removeTemporaries();
        return;
    }
    file.toSend_ = toSend;
}

TSendingEnd TQuarnComms::SendPreparedFile(TPreparedFile& file, enLinkStatus& status)
{
    TSendingEnd end;
    try {
        if (!file.Ready()) {
            end.FileProblem = file.Problem;
            status = lsFileError;
        } else {
            // seEndUnanswered means the end frame went out but no done reply came back, so the
            // logger may hold the whole file; any other failure is seRefused.
            end.How = sendPrepared(file, status, end) ? seTaken : end.EndSent ? seEndUnanswered : seRefused;
        }
    } catch (...) {
        end.How = seCut;
        end.Error = std::current_exception();
    }
    // Sent, or given up: its coded copies are done with (those of a failed
    // check are no longer its own).
    file.removeTemporaries();
    return end;
}

// The first block goes out unasked. After that, each reply decides the next frame: the start or
// next-even request gets another block or, at end of file, the end frame. The done reply ends the
// transfer, and anything else stops it as unexpected.
bool TQuarnComms::sendPrepared(TPreparedFile& prepared, enLinkStatus& status, TSendingEnd& end)
{
    ReplyAborted = false;
    TransferAborted = false;
    uint32_t exchange = 0;

    const std::string& toSend = prepared.toSend_;
    std::FILE* file = prepared.open_.get();

    BufferFrameData out;
    std::memset(&out, 0, sizeof out);
    BufferFrameData in;
    std::memset(&in, 0, sizeof in);
    bool readFailed = false;
    const auto sendNextBlock = [&](uint8_t content) {
        // A read error still sends whatever was read; readFailed then turns the next pass of the
        // loop into an abort.
        const size_t n = std::fread(out.Data, 1, FileSendBlock, file);
        if (std::ferror(file)) {
            const int e = errno;
            readFailed = true;
            Debug("Cannot read " + toSend + ": " + std::strerror(e));
        }
        out.Content = static_cast<enFrameContent>(content);
        out.Length = static_cast<uint32_t>(n);
        return SendFrameAwaitReply(out, in, 1, 3);
    };
    const auto abortSend = [&] {
        out.Content = fcFileSenderAbort;
        out.Length = 0;
        const uint8_t r = SendFrameAwaitReply(out, in, 1, 3);
        if (r != lsOk)
            status = static_cast<enLinkStatus>(r);
        else
            status = in.Content == fcFileReceiverAbort ? lsTransferAborted : lsUnexpectedReply;
    };

    bool result = false;
    uint8_t r = lsOk;
    if (TransferAborted) {
        abortSend();
    } else if ((r = sendNextBlock(fcFileFirstBlock)) != lsOk) {
        status = static_cast<enLinkStatus>(r);
    } else {
        for (;;) {
            // A file that cannot be read to its end is given up like a
            // user's abort, so the logger drops what it has.
            if (TransferAborted || readFailed) {
                abortSend();
                break;
            }
            // Every later block is sent as an even block in answer to a next-even request. The
            // first reply must be the start request, and later replies must be next-even.
            if ((in.Content == fcFileStart && exchange == 0) || (in.Content == fcFileNextEven && exchange > 0)) {
                // feof only turns true after a read has hit the end. A file that ends exactly on a
                // block boundary therefore sends one empty block before the end frame.
                if (std::feof(file)) {
                    out.Content = fcFileEnd;
                    out.Data[0] = 0xFE;
                    out.Data[1] = 0xFF;
                    out.Length = 2;
                    // This is set before the exchange, so a lost answer to the end frame still
                    // counts as the end having been sent.
                    end.EndSent = true;
                    r = SendFrameAwaitReply(out, in, 1, 3);
                } else {
                    r = sendNextBlock(fcFileBlockEven);
                }
                if (r != lsOk) {
                    status = static_cast<enLinkStatus>(r);
                    break;
                }
            } else if (in.Content == fcFileDone && exchange > 0) {
                status = lsOk;
                result = true;
                break;
            } else {
                status = lsUnexpectedReply;
                break;
            }
            ++exchange;
        }
    }
    return result;
}
