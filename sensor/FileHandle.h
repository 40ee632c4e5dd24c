// A stdio file that is closed on every way out of the code that opened it,
// an exception too. Code that must know whether the close succeeded (the
// last buffered bytes may fail to reach the disk) releases it and closes it
// itself.
#pragma once

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

inline OwnedFile openFile(const std::string& name, const char* mode)
{
    return OwnedFile(std::fopen(name.c_str(), mode));
}

// The size in bytes of the file `name`, or -1 when it cannot be opened.
inline long fileSize(const std::string& name)
{
    const OwnedFile f = openFile(name, "rb");
    if (!f || std::fseek(f.get(), 0, SEEK_END) != 0)
        return -1;
    return std::ftell(f.get());
}

// The system's text for `error`, or none when nothing set it.
inline std::string ErrorText(int error)
{
    return error != 0 ? std::string(std::strerror(error)) : std::string();
}

// A file the PC could not use, named with its path and the system's reason
// as whole sentences, so that another sentence may follow:
// Cannot write file "<path>". Is a directory.
inline std::string FileProblemText(const std::string& what, const std::string& name, const std::string& reason)
{
    std::string text = what + " \"" + name + "\".";
    if (!reason.empty())
        text += " " + reason + (reason.back() == '.' ? "" : ".");
    return text;
}

// Working files removed on every way out of the code that made them, an
// exception too, unless the code chooses to keep them.
class RemovedOnExit {
public:
    explicit RemovedOnExit(std::vector<std::string> names) : names_(std::move(names)) {}
    ~RemovedOnExit()
    {
        for (const std::string& name : names_)
            std::remove(name.c_str());
    }
    RemovedOnExit(const RemovedOnExit&) = delete;
    RemovedOnExit& operator=(const RemovedOnExit&) = delete;
    void keep() { names_.clear(); }

private:
    std::vector<std::string> names_;
};
