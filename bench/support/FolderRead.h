#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <vector>

namespace pimo::bench {

// What any program has to do to see every file below `folder`: walk the folders and read each file
// whole, on one thread. Returns the bytes read.
std::size_t readEveryFile(const std::filesystem::path& folder);

// The same walk and reads on `threads` threads: folders are taken from a queue the threads share,
// and each file is opened by its name on its folder's descriptor. The floor of a load that uses as
// many threads. Returns the bytes read.
std::size_t readEveryFileOn(const std::filesystem::path& folder, std::size_t threads);

// The same walk on `threads` threads with one status call per file on its folder's descriptor and
// nothing read: what finding every file unchanged takes at least. Returns the files seen.
std::size_t statEveryFileOn(const std::filesystem::path& folder, std::size_t threads);

// The text of every file that keepEveryFileOn read, kept until this goes.
class KeptFiles {
public:
    // Blocks of at least 1 MiB, each file's bytes right after the previous file's: what one thread
    // read, so that keeping a file costs no more than its bytes.
    class Arena {
    public:
        // Reads the rest of the open file, of which `size` bytes were announced, after the text kept
        // so far. Returns the bytes read.
        std::size_t append(int file, std::size_t size);

    private:
        std::vector<std::unique_ptr<char[]>> blocks_;
        char* free_ = nullptr;  // the unused end of the last block
        std::size_t left_ = 0;
    };

    std::vector<Arena> arenas;  // one for each thread of the walk
    std::size_t bytes = 0;
};

// The walk of readEveryFileOn on `threads` threads, with one status call on each opened file and its
// text kept in its thread's arena: what loading every note and keeping its text takes at least, on
// as many threads.
KeptFiles keepEveryFileOn(const std::filesystem::path& folder, std::size_t threads);

}  // namespace pimo::bench
