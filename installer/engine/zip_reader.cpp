#include "engine/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace krv {
namespace {

// Format constants (little endian throughout); byte lengths in the comments.
constexpr uint32_t kLocalHeaderSig = 0x04034b50;    // 4
constexpr uint32_t kCentralHeaderSig = 0x02014b50;  // 4
constexpr uint32_t kEndSig = 0x06054b50;            // 4
constexpr uint32_t kEnd64LocatorSig = 0x07064b50;   // 4
constexpr uint32_t kEnd64Sig = 0x06064b50;          // 4
constexpr size_t kLocalHeaderLen = 30;      // fixed part; name and extra follow
constexpr size_t kCentralHeaderLen = 46;    // fixed part; name, extra and comment follow
constexpr size_t kEndLen = 22;              // fixed part; the archive comment follows
constexpr size_t kMaxCommentLen = 0xffff;   // the comment length is a 2-byte field
constexpr size_t kEnd64LocatorLen = 20;     // sits right before the end record
constexpr size_t kEnd64Len = 56;            // fixed part of the zip64 end record
constexpr uint16_t kZip64ExtraTag = 0x0001; // extra field holding 8-byte sizes and offset
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kMax16 = 0xffff;         // a 2-byte field saturated: look in the zip64 record
constexpr uint32_t kMax32 = 0xffffffff;     // a 4-byte field saturated: look in the zip64 extra
// Creator systems (high byte of "version made by") and how they encode a folder.
constexpr uint8_t kCreatorFAT = 0, kCreatorUnix = 3, kCreatorNTFS = 11, kCreatorVFAT = 14, kCreatorMacOSX = 19;
constexpr uint32_t kDosDirAttr = 0x10;
constexpr uint32_t kUnixTypeMask = 0170000, kUnixDir = 0040000;

constexpr size_t kInputBlock = 64 * 1024;   // compressed bytes read from the file at a time

const char* const kNotZip = "le fichier n'est pas une archive zip valide";

// Little-endian fields out of a byte range; reading past the end yields zeros and clears ok.
struct Bytes {
    const unsigned char* p;
    size_t n;
    bool ok = true;

    bool take(size_t k) {
        if (!ok || k > n) {
            ok = false;
            return false;
        }
        return true;
    }
    void skip(size_t k) {
        if (take(k)) p += k, n -= k;
    }
    uint64_t le(size_t k) {
        if (!take(k)) return 0;
        uint64_t v = 0;
        for (size_t i = 0; i < k; ++i) v |= uint64_t(p[i]) << (8 * i);
        p += k, n -= k;
        return v;
    }
    uint16_t u16() { return static_cast<uint16_t>(le(2)); }
    uint32_t u32() { return static_cast<uint32_t>(le(4)); }
    uint64_t u64() { return le(8); }
    Bytes sub(size_t k) {
        Bytes b{p, 0};
        if (take(k)) b.n = k, p += k, n -= k;
        else b.ok = false;
        return b;
    }
};

// Reads exactly n bytes at offset; a short read is a format error (the file ends early).
Error readExact(const InFile& f, uint64_t offset, void* buf, size_t n) {
    size_t got = 0;
    if (Error e = f.readAt(offset, buf, n, got)) return e;
    if (got != n) return Error(kNotZip);
    return {};
}

// Sequential reads of the central directory through one buffer, so that thousands of small
// headers cost a handful of system calls.
class DirectoryCursor {
public:
    DirectoryCursor(const InFile& f, uint64_t offset, uint64_t length) : f_(f), pos_(offset), end_(offset + length) {}

    // Makes the next n bytes of the directory available in out.
    Error next(size_t n, Bytes& out) {
        if (len_ - at_ < n) {
            if (n > end_ - pos_ + (len_ - at_)) return Error(kNotZip);
            if (at_ < len_) std::memmove(buf_.data(), buf_.data() + at_, len_ - at_);
            len_ -= at_;
            at_ = 0;
            const size_t want = static_cast<size_t>(std::min<uint64_t>(std::max(n, kBlock) - len_, end_ - pos_));
            if (buf_.size() < len_ + want) buf_.resize(len_ + want);
            if (Error e = readExact(f_, pos_, buf_.data() + len_, want)) return e;
            pos_ += want;
            len_ += want;
        }
        out = Bytes{buf_.data() + at_, n};
        at_ += n;
        return {};
    }

private:
    static constexpr size_t kBlock = 64 * 1024;
    const InFile& f_;
    uint64_t pos_, end_;
    std::vector<unsigned char> buf_;
    size_t at_ = 0, len_ = 0;
};

bool folderByAttributes(uint16_t madeBy, uint32_t external) {
    switch (madeBy >> 8) {
        case kCreatorUnix:
        case kCreatorMacOSX:
            return ((external >> 16) & kUnixTypeMask) == kUnixDir;
        case kCreatorFAT:
        case kCreatorNTFS:
        case kCreatorVFAT:
            return (external & kDosDirAttr) != 0;
        default:
            return false;
    }
}

}  // namespace

Error ZipReader::open(const std::string& path) {
    close();
    if (Error e = file_.open(path)) return e;
    Error e = [&]() -> Error {
        if (Error se = file_.size(fileSize_)) return se;
        if (fileSize_ < kEndLen) return Error(kNotZip);

        // The end record lies in the last kEndLen + kMaxCommentLen bytes; the last signature
        // whose comment fits in the file wins (some writers leave bytes after the comment).
        const size_t tail = static_cast<size_t>(std::min<uint64_t>(fileSize_, kEndLen + kMaxCommentLen));
        const uint64_t tailStart = fileSize_ - tail;
        std::vector<unsigned char> buf(tail);
        if (Error re = readExact(file_, tailStart, buf.data(), tail)) return re;
        size_t at = tail - kEndLen + 1;
        bool found = false;
        while (at-- > 0) {
            Bytes b{buf.data() + at, tail - at};
            if (b.u32() != kEndSig) continue;
            b.skip(16);
            if (b.u16() <= tail - at - kEndLen) {
                found = true;
                break;
            }
        }
        if (!found) return Error(kNotZip);
        const uint64_t endOffset = tailStart + at;
        Bytes end{buf.data() + at + 4, kEndLen - 4};
        end.skip(4);  // disk numbers, 2 + 2
        end.skip(2);  // entries on this disk
        uint64_t count = end.u16();
        uint64_t dirSize = end.u32();
        uint64_t dirOffset = end.u32();

        if (count == kMax16 || dirSize == kMax32 || dirOffset == kMax32) {
            // ZIP64: the locator right before the end record points at the zip64 end record.
            if (endOffset >= kEnd64LocatorLen) {
                unsigned char loc[kEnd64LocatorLen];
                if (Error re = readExact(file_, endOffset - kEnd64LocatorLen, loc, sizeof loc)) return re;
                Bytes l{loc, sizeof loc};
                if (l.u32() == kEnd64LocatorSig) {
                    l.skip(4);  // disk with the zip64 end record
                    const uint64_t rec = l.u64();
                    if (rec > endOffset - kEnd64LocatorLen || endOffset - kEnd64LocatorLen - rec < kEnd64Len)
                        return Error(kNotZip);
                    unsigned char r64[kEnd64Len];
                    if (Error re = readExact(file_, rec, r64, sizeof r64)) return re;
                    Bytes r{r64, sizeof r64};
                    if (r.u32() != kEnd64Sig) return Error(kNotZip);
                    r.skip(8 + 2 + 2 + 4 + 4 + 8);  // record size, versions, disk numbers, entries on this disk
                    count = r.u64();
                    dirSize = r.u64();
                    dirOffset = r.u64();
                    if (dirOffset > rec || dirSize > rec - dirOffset) return Error(kNotZip);
                }
            }
        }
        if (dirOffset > endOffset || dirSize > endOffset - dirOffset) return Error(kNotZip);
        // Each record takes at least its fixed part: a larger count is a lie we must not allocate for.
        if (count > dirSize / kCentralHeaderLen) return Error(kNotZip);
        return readDirectory(dirOffset, dirSize, count);
    }();
    if (e) close();
    return e;
}

Error ZipReader::readDirectory(uint64_t offset, uint64_t length, uint64_t count) {
    DirectoryCursor cur(file_, offset, length);
    entries_.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        Bytes h{nullptr, 0};
        if (Error e = cur.next(kCentralHeaderLen, h)) return e;
        if (h.u32() != kCentralHeaderSig) return Error(kNotZip);
        ZipEntry z;
        const uint16_t madeBy = h.u16();
        h.skip(2);  // version needed
        z.flags = h.u16();
        z.method = h.u16();
        h.skip(4);  // modification time and date
        z.crc32 = h.u32();
        z.compressedSize = h.u32();
        z.size = h.u32();
        const size_t nameLen = h.u16(), extraLen = h.u16(), commentLen = h.u16();
        h.skip(2 + 2);  // disk number, internal attributes
        const uint32_t external = h.u32();
        z.headerOffset = h.u32();

        Bytes var{nullptr, 0};
        if (Error e = cur.next(nameLen + extraLen + commentLen, var)) return e;
        Bytes name = var.sub(nameLen);
        z.name.assign(reinterpret_cast<const char*>(name.p), name.n);

        bool needSize = z.size == kMax32, needCompressed = z.compressedSize == kMax32,
             needOffset = z.headerOffset == kMax32;
        Bytes extra = var.sub(extraLen);
        while (extra.n >= 4) {
            const uint16_t tag = extra.u16();
            Bytes field = extra.sub(extra.u16());
            if (!field.ok) break;  // a field longer than the extra: ignore the rest, as other readers do
            if (tag != kZip64ExtraTag) continue;
            // Only the saturated fields are present, in this order.
            if (needSize) {
                z.size = field.u64();
                needSize = !field.ok;
            }
            if (needCompressed) {
                z.compressedSize = field.u64();
                needCompressed = !field.ok;
            }
            if (needOffset) {
                z.headerOffset = field.u64();
                needOffset = !field.ok;
            }
        }
        // An uncompressed size of exactly 4 GiB - 1 is possible without zip64; the other two are not.
        if (needCompressed || needOffset) return Error(kNotZip);
        if (z.headerOffset > fileSize_) return Error(kNotZip);

        z.isDir = (!z.name.empty() && z.name.back() == '/') || folderByAttributes(madeBy, external);
        entries_.push_back(std::move(z));
    }
    return {};
}

Error ZipReader::openEntry(size_t i, ZipEntryReader& out) const {
    out.close();
    if (!file_.isOpen() || i >= entries_.size()) return Error("entrée introuvable dans l'archive");
    const ZipEntry& z = entries_[i];
    if (z.flags & kFlagEncrypted) return Error("entrée chiffrée non prise en charge : " + z.name);
    if (z.method != kMethodStored && z.method != kMethodDeflated)
        return Error("méthode de compression " + std::to_string(z.method) + " non prise en charge : " + z.name);
    if (z.method == kMethodStored && z.compressedSize != z.size) return Error("entrée endommagée : " + z.name);

    unsigned char lh[kLocalHeaderLen];
    if (fileSize_ < kLocalHeaderLen || z.headerOffset > fileSize_ - kLocalHeaderLen)
        return Error("entrée endommagée : " + z.name);
    if (Error e = readExact(file_, z.headerOffset, lh, sizeof lh)) return Error("entrée endommagée : " + z.name);
    Bytes h{lh, sizeof lh};
    if (h.u32() != kLocalHeaderSig) return Error("entrée endommagée : " + z.name);
    h.skip(22);  // versions, flags, method, time, date, CRC-32 and sizes: the directory's count
    const uint64_t dataOffset = z.headerOffset + kLocalHeaderLen + h.u16() + h.u16();
    if (dataOffset > fileSize_ || z.compressedSize > fileSize_ - dataOffset) return Error("entrée endommagée : " + z.name);

    out.file_ = &file_;
    out.name_ = z.name;
    out.method_ = z.method;
    out.pos_ = dataOffset;
    out.remaining_ = z.compressedSize;
    out.size_ = z.size;
    out.wantCrc_ = z.crc32;
    if (z.method == kMethodDeflated) {
        out.z_ = std::make_unique<z_stream>();
        // Raw deflate: the zip entry carries no zlib header.
        if (inflateInit2(out.z_.get(), -MAX_WBITS) != Z_OK) {
            out.z_.reset();
            out.close();
            return Error("mémoire insuffisante");
        }
        out.in_.resize(static_cast<size_t>(std::min<uint64_t>(kInputBlock, std::max<uint64_t>(z.compressedSize, 1))));
    }
    return {};
}

void ZipReader::close() {
    file_.close();
    fileSize_ = 0;
    entries_.clear();
}

ZipEntryReader::ZipEntryReader() = default;
ZipEntryReader::ZipEntryReader(ZipEntryReader&& o) noexcept { *this = std::move(o); }
ZipEntryReader& ZipEntryReader::operator=(ZipEntryReader&& o) noexcept {
    if (this != &o) {
        close();
        file_ = o.file_;
        name_ = std::move(o.name_);
        method_ = o.method_;
        pos_ = o.pos_;
        remaining_ = o.remaining_;
        size_ = o.size_;
        produced_ = o.produced_;
        wantCrc_ = o.wantCrc_;
        crc_ = o.crc_;
        z_ = std::move(o.z_);
        in_ = std::move(o.in_);
        ended_ = o.ended_;
        err_ = std::move(o.err_);
        o.file_ = nullptr;
    }
    return *this;
}
ZipEntryReader::~ZipEntryReader() { close(); }

void ZipEntryReader::close() {
    if (z_) inflateEnd(z_.get());
    z_.reset();
    in_.clear();
    file_ = nullptr;
    name_.clear();
    pos_ = remaining_ = size_ = produced_ = 0;
    crc_ = wantCrc_ = 0;
    ended_ = false;
    err_ = Error();
}

Error ZipEntryReader::fail(const std::string& what) {
    err_ = Error(what + " : " + name_);
    return err_;
}

// The stream has ended: the sizes and the checksum decide whether it ended well.
Error ZipEntryReader::finish() {
    ended_ = true;
    if (produced_ != size_) return fail("données endommagées");
    if (crc_ != wantCrc_) return fail("somme de contrôle incorrecte");
    return {};
}

Error ZipEntryReader::read(void* buf, size_t n, size_t& got) {
    got = 0;
    if (err_) return err_;
    if (!file_) return Error("entrée non ouverte");
    if (ended_ || n == 0) return {};
    // zlib counts in 32 bits.
    n = std::min<size_t>(n, std::numeric_limits<uInt>::max());
    auto* out = static_cast<unsigned char*>(buf);
    Error e = method_ == kMethodStored ? readStored(out, n, got) : readDeflated(out, n, got);
    if (e) {
        got = 0;
        return e;
    }
    return {};
}

Error ZipEntryReader::readStored(unsigned char* out, size_t n, size_t& got) {
    if (remaining_ == 0) return finish();
    const size_t want = static_cast<size_t>(std::min<uint64_t>(n, remaining_));
    size_t k = 0;
    if (Error e = file_->readAt(pos_, out, want, k)) return err_ = e;
    if (k != want) return fail("données endommagées");
    pos_ += k;
    remaining_ -= k;
    produced_ += k;
    crc_ = static_cast<uint32_t>(crc32(crc_, out, static_cast<uInt>(k)));
    got = k;
    // The check runs on the read that delivers the last bytes, so a mismatch cannot pass
    // for a clean end with a caller that stops at the declared size.
    if (remaining_ == 0) return finish();
    return {};
}

Error ZipEntryReader::readDeflated(unsigned char* out, size_t n, size_t& got) {
    z_stream& z = *z_;
    z.next_out = out;
    z.avail_out = static_cast<uInt>(n);
    for (;;) {
        if (z.avail_in == 0 && remaining_ > 0) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(in_.size(), remaining_));
            size_t k = 0;
            if (Error e = file_->readAt(pos_, in_.data(), want, k)) return err_ = e;
            if (k != want) return fail("données endommagées");
            pos_ += k;
            remaining_ -= k;
            z.next_in = in_.data();
            z.avail_in = static_cast<uInt>(k);
        }
        const int rc = inflate(&z, Z_NO_FLUSH);
        const size_t made = n - z.avail_out;
        if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && z.avail_in == 0 && remaining_ > 0))
            return fail("données endommagées");
        if (made > 0 || rc == Z_STREAM_END) {
            crc_ = static_cast<uint32_t>(crc32(crc_, out, static_cast<uInt>(made)));
            produced_ += made;
            if (produced_ > size_) return fail("données endommagées");
            got = made;
            if (rc == Z_STREAM_END) return finish();
            return {};
        }
    }
}

}  // namespace krv
