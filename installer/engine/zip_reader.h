#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "platform/infile.h"

struct z_stream_s;

namespace krv {

// One entry of the central directory, as the archive states it.
struct ZipEntry {
    std::string name;             // stored name, elements separated by "/"
    bool isDir = false;           // name ends with "/" or the external attributes say folder
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc32 = 0;
    uint64_t compressedSize = 0;  // from the central directory (also with data descriptors)
    uint64_t size = 0;            // uncompressed
    uint64_t headerOffset = 0;    // of the local file header
};

// The data of one entry as a decompressing stream. Move-only; obtained from ZipReader::openEntry
// and valid while that reader stays open. Errors are sticky: once a read fails, every later
// read returns the same error.
class ZipEntryReader {
public:
    ZipEntryReader();
    ZipEntryReader(const ZipEntryReader&) = delete;
    ZipEntryReader& operator=(const ZipEntryReader&) = delete;
    ZipEntryReader(ZipEntryReader&&) noexcept;
    ZipEntryReader& operator=(ZipEntryReader&&) noexcept;
    ~ZipEntryReader();

    // Reads up to n (> 0) bytes. got = 0 without an error is the end of the entry, reached only
    // after the size and the CRC-32 were found right; damaged data, a size that differs from
    // the directory's or a CRC mismatch are read errors (got = 0 then).
    Error read(void* buf, size_t n, size_t& got);
    void close();

private:
    friend class ZipReader;
    Error fail(const std::string& what);
    Error finish();
    Error readStored(unsigned char* out, size_t n, size_t& got);
    Error readDeflated(unsigned char* out, size_t n, size_t& got);

    const InFile* file_ = nullptr;
    std::string name_;
    uint16_t method_ = 0;
    uint64_t pos_ = 0;        // next compressed byte in the file
    uint64_t remaining_ = 0;  // compressed bytes not yet read from the file
    uint64_t size_ = 0, produced_ = 0;
    uint32_t wantCrc_ = 0, crc_ = 0;
    std::unique_ptr<z_stream_s> z_;
    std::vector<unsigned char> in_;
    bool ended_ = false;
    Error err_;
};

// A zip archive opened by path: the central directory is read whole at open, in order.
// Stored and deflated entries are supported, ZIP64 sizes and offsets included. Every length
// read from the file is checked before use; a damaged archive is an error, never a crash.
class ZipReader {
public:
    // Opens the archive and reads its directory. Fails with the file's error (missing,
    // unreadable) or with the reader's own when the layout does not hold.
    Error open(const std::string& path);
    const std::vector<ZipEntry>& entries() const { return entries_; }
    // Opens entry i for reading. Encrypted entries, methods other than stored and deflate,
    // and a local header that does not fit the archive are errors of that entry.
    Error openEntry(size_t i, ZipEntryReader& out) const;
    void close();

private:
    Error readDirectory(uint64_t offset, uint64_t length, uint64_t count);

    InFile file_;
    uint64_t fileSize_ = 0;
    std::vector<ZipEntry> entries_;
};

}  // namespace krv
