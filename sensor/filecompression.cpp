/*
 * Codes files with a byte-oriented run-length scheme and adds or strips a small wrapper header
 * around them. compressBytes turns data into packets through PacketWriter, and expand turns
 * packets back into bytes, handing them to a vector (decompressBytes) or to a file (decompress).
 * The file-name methods open base plus extension and base plus ".cmp", run compress or decompress
 * between them, and report failures as a text through the optional problem pointer; the stream
 * forms print to stderr instead. The RLE_ methods wrap or unwrap a whole file held in memory, and
 * areFilesSame compares two files byte for byte.
 */
#include "filecompression.h"

#include "FileHandle.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace {

// A packet header keeps its count minus one in seven bits, so one packet carries 1 to 128 bytes.
constexpr int MaxPacket = 128;

using File = OwnedFile;

// Prints the text for the current errno, or `fallback` when errno is zero, so a failure the C
// library did not explain still leaves a line on stderr.
void reportError(const char* fallback)
{
    const int e = errno;
    std::fprintf(stderr, "%s\n", e ? std::strerror(e) : fallback);
}

// Appends coded packets to a buffer.
class PacketWriter {
public:
    explicit PacketWriter(std::vector<uint8_t>& out) : out_(out) {}

    // A literal packet is a header of n - 1 (0 to 127) followed by the n bytes themselves; 300
    // bytes become packets of 128, 128 and 44, with headers 0x7F, 0x7F and 0x2B.
    void literal(const uint8_t* bytes, size_t count)
    {
        while (count > 0) {
            const size_t n = count < MaxPacket ? count : MaxPacket;
            out_.push_back(static_cast<uint8_t>(n - 1));
            out_.insert(out_.end(), bytes, bytes + n);
            bytes += n;
            count -= n;
        }
    }

    // A repeat packet is a header of 0x80 | (count - 1) and the one value byte; a run of 300 gives
    // 0xFF v, 0xFF v, then 0xAB v for the 44 left.
    void repeat(uint8_t value, size_t count)
    {
        while (count > MaxPacket) {
            out_.push_back(0xFF);
            out_.push_back(value);
            count -= MaxPacket;
        }
        if (count > 0) {
            out_.push_back(static_cast<uint8_t>(0x80 | (count - 1)));
            out_.push_back(value);
        }
    }

private:
    std::vector<uint8_t>& out_;
};

enum class Expansion { Whole, CutLiteral, SinkFailed };

// Hands the expansion to `sink` packet by packet (bytes, count -> false to
// stop), so that a file receives it without the whole of it in memory.
template <typename Sink>
Expansion expand(const uint8_t* data, size_t size, Sink&& sink)
{
    // A repeat packet is expanded into this block, so the sink always gets one contiguous span of
    // n bytes.
    uint8_t block[MaxPacket];
    size_t i = 0;
    while (i < size) {
        const uint8_t c = data[i++];
        const size_t n = static_cast<size_t>(c & 0x7F) + 1;
        const uint8_t* bytes = data + i;
        if (c & 0x80) {
            // A repeat header that is the last byte has no value byte after it; the expansion
            // stops there and reports Whole.
            if (i == size)
                break;
            std::memset(block, data[i++], n);
            bytes = block;
        } else {
            // A literal whose count runs past the data is not passed on in part: bytes already
            // handed to the sink stay there, and the caller learns that the data was cut.
            if (size - i < n)
                return Expansion::CutLiteral;
            i += n;
        }
        if (!sink(bytes, n))
            return Expansion::SinkFailed;
    }
    return Expansion::Whole;
}

// The rest of an open stream; false after a read error.
bool readStream(std::FILE* f, std::vector<uint8_t>& bytes)
{
    uint8_t buf[4096];
    size_t n;
    // Reads to the end in 4096-byte pieces; fread returning zero ends the loop both at end of file
    // and on error, and ferror tells which.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    return !std::ferror(f);
}

bool loadFile(const std::string& name, std::vector<uint8_t>& bytes)
{
    File f = openFile(name, "rb");
    if (!f)
        return false;
    bytes.clear();
    return readStream(f.get(), bytes);
}

bool exists(const std::string& name)
{
    // All that counts is whether the path can be stat'ed; what kind of entry it is does not
    // matter.
    struct stat info {};
    return ::stat(name.c_str(), &info) == 0;
}

void tell(std::string* problem, const char* what, const std::string& name, int error)
{
    // `problem` is optional; a caller that passes null gets only the return value.
    if (problem)
        *problem = FileProblemText(what, name, ErrorText(error));
}

// An output file that could not be opened: one that is there could not be
// written, one that is not could not be made.
void tellUnwritable(std::string* problem, const std::string& name, int error)
{
    tell(problem, exists(name) ? "Cannot write file" : "Cannot create file", name, error);
}

bool saveFile(const std::string& name, const uint8_t* bytes, size_t count, std::string* problem)
{
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) {
        tellUnwritable(problem, name, errno);
        return false;
    }
    // An empty write skips fwrite, so `bytes` may be null when count is zero. A close failure is
    // reported only when the write itself succeeded, which keeps the errno of the first error.
    bool ok = count == 0 || std::fwrite(bytes, 1, count, f) == count;
    int error = ok ? 0 : errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok)
        tell(problem, "Cannot write file", name, error);
    return ok;
}

// What stopped the coder or the expander between two open files: a read of
// the one or a write of the other (the reason is errno's as they left it).
void tellStreamProblem(std::string* problem, std::FILE* in, const std::string& inName, const std::string& outName)
{
    // errno is taken first, because ferror or building the text may change it.
    const int error = errno;
    if (std::ferror(in))
        tell(problem, "Cannot read file", inName, error);
    else
        tell(problem, "Cannot write file", outName, error);
}

} // namespace

TFileCompression::TFileCompression(QObject* owner) : QObject(owner) {}

std::string TFileCompression::baseName(const std::string& name)
{
    // The base keeps any directory: "logs/a.bin" gives "logs/a", and a name with no extension is
    // returned whole.
    return name.substr(0, name.size() - extension(name).size());
}

std::string TFileCompression::extension(const std::string& name)
{
    // Only a dot in the last path component starts an extension.
    const size_t dot = name.rfind('.');
    const size_t slash = name.rfind('/');
    // "dir.v2/file" has a dot only in a directory name, so it has no extension; a returned
    // extension keeps its dot.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    return name.substr(dot);
}

void TFileCompression::compressBytes(const uint8_t* data, size_t size, std::vector<uint8_t>& coded)
{
    PacketWriter out(coded);
    // The bytes between pending and i were passed over as short runs; they are written as one
    // literal when a longer run or the end of the data is reached.
    size_t pending = 0; // bytes from here on are not written yet; they go as literals
    size_t i = 0;
    while (i < size) {
        const uint8_t v = data[i];
        size_t run = 1;
        while (i + run < size && data[i + run] == v)
            ++run;
        // Trace of "ABB": "A" is a run of one, then "BB" reaches the end, giving 0x00 'A' and then
        // 0x81 'B'. In the middle of the data the same two bytes would join the literal instead.
        if (i + run == size && run == 2) {
            // A run of two at the very end becomes a repeat packet.
            out.literal(data + pending, i - pending);
            out.repeat(v, run);
            return;
        }
        if (run <= 2) {
            // Runs of one and two cost less as literals in the middle.
            i += run;
            // Adding a run of one or two can carry the pending span to 129 or 130 bytes; the first
            // 128 go out as a full literal and the one or two left over stay pending.
            if (i - pending > MaxPacket) {
                out.literal(data + pending, MaxPacket);
                pending += MaxPacket;
            }
        } else {
            // Trace of "ABBBC": "A" is pending when the run of three B is found, so 0x00 'A' and
            // 0x82 'B' go out and pending moves past the run; the final "C" then leaves as 0x00
            // 'C'.
            out.literal(data + pending, i - pending);
            out.repeat(v, run);
            i += run;
            pending = i;
        }
    }
    out.literal(data + pending, size - pending);
}

bool TFileCompression::decompressBytes(const uint8_t* data, size_t size, std::vector<uint8_t>& plain)
{
    // True only when every packet was complete; after a cut literal, `plain` still holds what came
    // before it.
    return expand(data, size, [&plain](const uint8_t* bytes, size_t n) {
               plain.insert(plain.end(), bytes, bytes + n);
               return true;
           }) == Expansion::Whole;
}

void TFileCompression::wrapBytes(const uint8_t* data, size_t size, bool compressed, std::vector<uint8_t>& wrapper)
{
    if (compressed) {
        // The size field is 16 bits wide; readers take the data between the
        // header and the trailer and do not rely on it.
        wrapper.push_back(0x01);
        // Low byte first; a payload of 70000 bytes stores 70000 mod 65536 = 4464.
        wrapper.push_back(static_cast<uint8_t>(size & 0xFF));
        wrapper.push_back(static_cast<uint8_t>((size >> 8) & 0xFF));
        wrapper.insert(wrapper.end(), data, data + size);
        wrapper.push_back(0xFF);
        wrapper.push_back(0xFF);
    } else {
        wrapper.push_back(0x00);
        wrapper.insert(wrapper.end(), data, data + size);
    }
}

bool TFileCompression::unwrapBytes(const uint8_t* data, size_t size, bool& compressed, size_t& begin, size_t& end)
{
    if (size == 0)
        return false;
    // Any nonzero first byte counts as the coded form, not only 0x01.
    const bool coded = data[0] != 0;
    // Header of three bytes and trailer of two; a shorter one is no wrapper.
    if (coded && size < 5)
        return false;
    compressed = coded;
    begin = coded ? 3 : 1;
    // A 10-byte coded wrapper gives begin 3 and end 8, so five payload bytes; a plain wrapper of
    // 10 bytes gives 1 and 10.
    end = coded ? size - 2 : size;
    return true;
}

bool TFileCompression::compress(std::FILE* input, std::FILE* output)
{
    std::vector<uint8_t> plain;
    // The whole input is read into memory before coding, since a run may span any read boundary.
    if (!readStream(input, plain)) {
        reportError("read error");
        return false;
    }
    std::vector<uint8_t> coded;
    compressBytes(plain.data(), plain.size(), coded);
    // Empty input codes to nothing, and nothing is written.
    if (!coded.empty() && std::fwrite(coded.data(), 1, coded.size(), output) != coded.size()) {
        reportError("write error");
        return false;
    }
    return true;
}

bool TFileCompression::decompress(std::FILE* input, std::FILE* output)
{
    std::vector<uint8_t> coded;
    if (!readStream(input, coded)) {
        reportError("read error");
        return false;
    }
    // Unlike compress, the expansion goes to the file packet by packet, so only the coded input is
    // held whole in memory.
    const Expansion result = expand(coded.data(), coded.size(), [output](const uint8_t* bytes, size_t n) {
        return std::fwrite(bytes, 1, n, output) == n;
    });
    if (result == Expansion::CutLiteral) {
        std::fprintf(stderr, "coded data ends inside a literal packet\n");
        return false;
    }
    if (result == Expansion::SinkFailed) {
        reportError("write error");
        return false;
    }
    return true;
}

bool TFileCompression::compressFileName(const std::string& base, const std::string& extension,
                                        std::string* problem)
{
    const std::string inName = base + extension;
    const std::string outName = base + ".cmp";
    File in = openFile(inName, "rb");
    if (!in) {
        tell(problem, "Cannot read file", inName, errno);
        return false;
    }
    File out = openFile(outName, "wb");
    if (!out) {
        tellUnwritable(problem, outName, errno);
        return false;
    }
    // compress has already printed its reason to stderr; this adds a text that names which of the
    // two files failed.
    bool ok = compress(in.get(), out.get());
    if (!ok)
        tellStreamProblem(problem, in.get(), inName, outName);
    // Closed here, as the last bytes may fail to reach the disk.
    if (std::fclose(out.release()) != 0 && ok) {
        // A failing close replaces no earlier problem: it is reported only when the copy itself
        // succeeded.
        tell(problem, "Cannot write file", outName, errno);
        ok = false;
    }
    return ok;
}

bool TFileCompression::decompressFileName(const std::string& base, const std::string& extension,
                                          std::string* problem)
{
    const std::string inName = base + ".cmp";
    const std::string outName = base + extension;
    File in = openFile(inName, "rb");
    if (!in) {
        tell(problem, "Cannot read file", inName, errno);
        return false;
    }
    File out = openFile(outName, "wb");
    if (!out) {
        tellUnwritable(problem, outName, errno);
        return false;
    }
    bool ok = decompress(in.get(), out.get());
    if (!ok) {
        // When neither stream is in error, decompress can only have stopped at a cut literal, so
        // the text names the coded file.
        if (std::ferror(in.get()) || std::ferror(out.get()))
            tellStreamProblem(problem, in.get(), inName, outName);
        else if (problem)
            *problem = "The coded file \"" + inName + "\" ends inside a packet.";
    }
    // Closed here, as the last bytes may fail to reach the disk.
    if (std::fclose(out.release()) != 0 && ok) {
        tell(problem, "Cannot write file", outName, errno);
        ok = false;
    }
    return ok;
}

int32_t TFileCompression::getFileLength(const std::string& name)
{
    const long n = fileSize(name);
    // A size that does not fit int32_t gives -1, the same as a file that cannot be measured, so
    // callers treat it as unreadable.
    if (n < 0 || n > INT32_MAX)
        return -1;
    return static_cast<int32_t>(n);
}

bool TFileCompression::areFilesSame(const std::string& first, const std::string& second, std::string* problem)
{
    const auto differ = [&] {
        if (problem)
            *problem = "The file \"" + second + "\" differs from \"" + first + "\".";
        return false;
    };
    // Lengths are compared before either file is opened, so files of different size differ without
    // a byte being read.
    const int32_t length = getFileLength(first);
    if (length < 0) {
        tell(problem, "Cannot read file", first, errno);
        return false;
    }
    const int32_t secondLength = getFileLength(second);
    if (secondLength < 0) {
        tell(problem, "Cannot read file", second, errno);
        return false;
    }
    if (length != secondLength)
        return differ();
    File a = openFile(first, "rb");
    if (!a) {
        tell(problem, "Cannot read file", first, errno);
        return false;
    }
    File b = openFile(second, "rb");
    if (!b) {
        tell(problem, "Cannot read file", second, errno);
        return false;
    }
    uint8_t bufA[4096], bufB[4096];
    for (;;) {
        const size_t na = std::fread(bufA, 1, sizeof bufA, a.get());
        const size_t nb = std::fread(bufB, 1, sizeof bufB, b.get());
        if (std::ferror(a.get()) || std::ferror(b.get())) {
            tell(problem, "Cannot read file", std::ferror(a.get()) ? first : second, errno);
            return false;
        }
        // Both files are read in equal pieces, in step; a short read in only one of them, or any
        // differing byte, means they differ.
        if (na != nb || std::memcmp(bufA, bufB, na) != 0)
            return differ();
        // Both reads returning nothing at once means both files ended with every byte equal.
        if (na == 0)
            return true;
    }
}

bool TFileCompression::RLE_EncodeFile(const std::string& name, bool compressed, std::string* problem)
{
    const std::string wrapperName = baseName(name) + ".cmp";
    // With `compressed` set, the content comes from base.cmp, which is already coded, and the
    // wrapped result replaces that same file; otherwise `name` is read as it stands.
    const std::string contentName = compressed ? wrapperName : name;
    std::vector<uint8_t> content;
    if (!loadFile(contentName, content)) {
        tell(problem, "Cannot read file", contentName, errno);
        return false;
    }
    std::vector<uint8_t> wrapper;
    // Leaves room for the three-byte header and the two-byte trailer of the coded form.
    wrapper.reserve(content.size() + 5);
    wrapBytes(content.data(), content.size(), compressed, wrapper);
    return saveFile(wrapperName, wrapper.data(), wrapper.size(), problem);
}

bool TFileCompression::RLE_DecodeFile(const std::string& name, bool* compressed)
{
    std::vector<uint8_t> wrapper;
    bool coded = false;
    size_t begin = 0, end = 0;
    if (!loadFile(name, wrapper) || !unwrapBytes(wrapper.data(), wrapper.size(), coded, begin, end))
        return false;
    if (compressed)
        *compressed = coded;
    // The payload, coded or not, goes to base.cmp, and `compressed` tells the caller which it is.
    // When the file cannot be loaded or unwrapped, `compressed` is left untouched.
    return saveFile(baseName(name) + ".cmp", wrapper.data() + begin, end - begin, nullptr);
}
