/*
 * Reads fixture archives, and copies damaged by the tests, through ZipReader and ZipEntryReader,
 * and checks the data as well as the French error texts. Opening an archive fills entries(); an
 * index into that list then opens one entry, which is read block by block until a read gives zero
 * bytes or an error. Errors are expected at the stage that meets the damage: open for the
 * directory, openEntry for one entry's header or method, read for its data. The fixtures must have
 * been generated before the tests run.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/zip_reader.h"
#include "test_support.h"
#include "zip_fixtures.h"

using namespace krv;
using namespace krv::test;

namespace {

// The whole data of entry i, or the read error.
Error readAll(const ZipReader& zip, size_t i, std::string& out, size_t block = 7919) {
    // Cleared first, so after an error out holds only the bytes delivered before it. An Error
    // tests true when something failed, which is why both checks below return on true.
    out.clear();
    ZipEntryReader r;
    if (Error e = zip.openEntry(i, r)) return e;
    std::string buf(block, '\0');
    for (;;) {
        size_t got = 0;
        if (Error e = r.read(buf.data(), buf.size(), got)) return e;
        // Zero bytes without an error marks the end of the entry. The error must be checked first,
        // because a failed read may also report zero bytes and would pass for a normal end.
        if (got == 0) return {};
        out.append(buf.data(), got);
    }
}

// Names must match exactly, including the slash that ends a folder name: "top/vide/" is found,
// "top/vide" is not.
size_t indexOf(const ZipReader& zip, const std::string& name) {
    for (size_t i = 0; i < zip.entries().size(); ++i)
        if (zip.entries()[i].name == name) return i;
    // ADD_FAILURE marks the test as failed but lets it go on, so the caller continues with entry
    // 0.
    ADD_FAILURE() << "no entry " << name;
    return 0;
}

std::string fileBytes(const std::string& path) {
    std::string s;
    // The ASSERT macros return without a value and cannot be used in a function that returns one,
    // so the helpers here use EXPECT.
    EXPECT_TRUE(test::succeeded(readFile(path, s))) << path;
    return s;
}

// Writes a copy of a fixture with bytes changed at offsets relative to the first match of a
// 4-byte signature (searched from the end when last is set).
std::string patchedCopy(const TempDir& dir, const std::string& fixture, uint32_t sig, bool last, size_t at,
                        const std::string& bytes) {
    std::string data = fileBytes(zipFixture(fixture));
    char s[4];
    // Copies the number in memory order, which gives the archive's byte order on a little-endian
    // machine: 0x06054b50 becomes 50 4B 05 06, "PK" followed by 5 and 6.
    std::memcpy(s, &sig, 4);
    // The end record is searched from the back, where it lies; the first central header is
    // searched from the front.
    const size_t pos = last ? data.rfind(std::string(s, 4)) : data.find(std::string(s, 4));
    EXPECT_NE(pos, std::string::npos);
    // Replaces as many bytes as it inserts, so nothing moves and the other offsets in the archive
    // stay right. A patch containing zero bytes needs an explicit length, as in
    // std::string("\x01\x00\x00\x00", 4), or it would end at the first zero.
    data.replace(pos + at, bytes.size(), bytes);
    const std::string path = dir / ("patched-" + fixture);
    EXPECT_TRUE(test::succeeded(writeFile(path, data)));
    return path;
}

}  // namespace

// Archives from several writers hold exactly the tree that went in.
TEST(ZipReader, ReadsArchivesFromManyWriters) {
    const auto want = treeOf(zipFixture("src"));
    // Without this check, missing fixtures would show up as confusing differences further down.
    ASSERT_FALSE(want.empty()) << "fixtures missing: run through ctest (make_zips)";
    for (const char* name : {"py_deflated.zip", "py_stored.zip", "py_zip64.zip", "py_descriptors.zip", "py_comment.zip", "infozip.zip",
                             "infozip_stored.zip", "infozip_stream.zip"}) {
        SCOPED_TRACE(name);
        ZipReader zip;
        ASSERT_TRUE(test::succeeded(zip.open(zipFixture(name))));
        std::map<std::string, std::string> got;
        for (size_t i = 0; i < zip.entries().size(); ++i) {
            const ZipEntry& z = zip.entries()[i];
            // Folders have no data to compare, so this mark stands in for it; it has to be the one
            // treeOf uses.
            std::string data = "<dir>";
            if (!z.isDir) {
                ASSERT_FALSE(readAll(zip, i, data)) << z.name;
            }
            std::string key = z.name;
            // Archives end folder names with a slash and the tree's keys do not: "top/vide/"
            // becomes "top/vide".
            if (!key.empty() && key.back() == '/') key.pop_back();
            got[key] = data;
        }
        // Comparing whole maps catches missing entries, extra entries and wrong data at once.
        EXPECT_EQ(got, want);
    }
}

TEST(ZipReader, ReadsZip64SizesOffsetsAndEndRecord) {
    ZipReader zip;
    ASSERT_TRUE(test::succeeded(zip.open(zipFixture("crafted_zip64.zip"))));
    ASSERT_EQ(zip.entries().size(), 3u);
    std::string a;
    ASSERT_FALSE(readAll(zip, 0, a));
    std::string want;
    // Seven characters a thousand times, 7000 bytes in all.
    for (int i = 0; i < 1000; ++i) want += "zip64 a";
    EXPECT_EQ(a, want);
    std::string c, e;
    ASSERT_FALSE(readAll(zip, 1, c));
    EXPECT_EQ(c, "c");
    // An empty entry must read as success with no data, not as an error.
    ASSERT_FALSE(readAll(zip, 2, e));
    EXPECT_EQ(e, "");
    EXPECT_EQ(zip.entries()[1].name, "top/b/c.txt");
    // The second entry lies behind the first one's header and data, so an offset of zero would
    // mean the zip64 value was not picked up.
    EXPECT_GT(zip.entries()[1].headerOffset, 0u);

    // More than 65535 entries: the count is only in the zip64 end record.
    ZipReader many;
    ASSERT_TRUE(test::succeeded(many.open(zipFixture("many.zip"))));
    // The names run from 00000 to 65536, hence 65537 entries. Cut to the 16 bits of the ordinary
    // end record, that count would be 1.
    ASSERT_EQ(many.entries().size(), 65537u);
    EXPECT_EQ(many.entries().front().name, "m/00000");
    EXPECT_EQ(many.entries().back().name, "m/65536");
}

TEST(ZipReader, FolderFlagFromNameOrAttributes) {
    ZipReader zip;
    ASSERT_TRUE(test::succeeded(zip.open(zipFixture("folder_attrs.zip"))));
    // Neither this name nor the next ends in a slash, so the flag can come only from the entry's
    // attributes.
    EXPECT_TRUE(zip.entries()[indexOf(zip, "top/unixdir")].isDir);
    EXPECT_TRUE(zip.entries()[indexOf(zip, "top/dosdir")].isDir);
    EXPECT_FALSE(zip.entries()[indexOf(zip, "top/file")].isDir);

    ZipReader info;
    ASSERT_TRUE(test::succeeded(info.open(zipFixture("infozip.zip"))));
    EXPECT_TRUE(info.entries()[indexOf(info, "top/vide/")].isDir);
    EXPECT_FALSE(info.entries()[indexOf(info, "top/empty.txt")].isDir);
}

TEST(ZipReader, OpenFailsOnMissingOrDamagedArchives) {
    TempDir dir;
    std::string valid = fileBytes(zipFixture("infozip.zip"));
    // The first half lacks the end record, which sits at the tail and is the way to the directory.
    ASSERT_TRUE(test::succeeded(writeFile(dir / "truncated.zip", valid.substr(0, valid.size() / 2))));
    ASSERT_TRUE(test::succeeded(writeFile(dir / "empty-file.zip", "")));
    struct Case {
        // want only has to occur somewhere in the message: the first two rows look for the path,
        // the others for the fixed wording.
        std::string name, path, want;
    } cases[] = {
        {"missing", dir / "nothing-here.zip", "nothing-here.zip"},
        {"a folder", dir.path(), dir.path()},
        {"text", zipFixture("not_a_zip.zip"), "le fichier n'est pas une archive zip valide"},
        {"empty file", dir / "empty-file.zip", "le fichier n'est pas une archive zip valide"},
        {"truncated", dir / "truncated.zip", "le fichier n'est pas une archive zip valide"},
        // End record claims more entries than its directory can hold.
        {"count too large", patchedCopy(dir, "infozip.zip", 0x06054b50, true, 10, std::string("\xf0\x00", 2)),
         "le fichier n'est pas une archive zip valide"},
        // Directory offset past the end record.
        {"directory offset", patchedCopy(dir, "infozip.zip", 0x06054b50, true, 16, "\xff\xff\xff\x7f"),
         "le fichier n'est pas une archive zip valide"},
        // Name length of the first central header running past the directory.
        {"name length", patchedCopy(dir, "py_deflated.zip", 0x02014b50, false, 28, "\xff\xff"),
         "le fichier n'est pas une archive zip valide"},
        // Zip64 locator pointing past itself.
        {"zip64 locator", patchedCopy(dir, "crafted_zip64.zip", 0x07064b50, true, 8, "\xff\xff\xff\xff"),
         "le fichier n'est pas une archive zip valide"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZipReader zip;
        const Error e = zip.open(c.path);
        ASSERT_TRUE(test::failed(e));
        EXPECT_NE(e.text.find(c.want), std::string::npos) << e.text;
        // A failed open must leave no entries behind, so that a caller cannot go on with a
        // half-read directory.
        EXPECT_TRUE(zip.entries().empty());
    }
}

TEST(ZipReader, EntryErrorsAreTheirOwn) {
    TempDir dir;
    struct Case {
        std::string name, path, entry, want;
    } cases[] = {
        {"encrypted", zipFixture("encrypted.zip"), "top/secret.txt", "entrée chiffrée non prise en charge : top/secret.txt"},
        {"bzip2", zipFixture("bzip2.zip"), "top/b.txt", "méthode de compression 12 non prise en charge : top/b.txt"},
        // Local header offset pointing into the middle of a header.
        {"local header offset", patchedCopy(dir, "py_deflated.zip", 0x02014b50, false, 42, std::string("\x01\x00\x00\x00", 4)),
         "top/", "entrée endommagée : top/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZipReader zip;
        // Opening succeeds in these cases: an entry that cannot be read must not make the rest of
        // the archive unusable.
        ASSERT_TRUE(test::succeeded(zip.open(c.path)));
        ZipEntryReader r;
        const Error e = zip.openEntry(indexOf(zip, c.entry), r);
        EXPECT_EQ(e.text, c.want);
        // The other entries still read.
        std::string data;
        // Runs after the failed openEntry on the same ZipReader, so it also shows that the failure
        // leaves the reader usable. Folders are skipped because they have no data.
        for (size_t i = 0; i < zip.entries().size(); ++i)
            if (zip.entries()[i].name != c.entry && !zip.entries()[i].isDir) {
                EXPECT_FALSE(readAll(zip, i, data)) << zip.entries()[i].name;
            }
    }
}

TEST(ZipReader, DamagedDataIsAReadErrorAtTheEnd) {
    struct Case {
        const char* archive;
        const char* entry;
        const char* want;
    } cases[] = {
        {"bad_crc.zip", "top/crc.txt", "somme de contrôle incorrecte : top/crc.txt"},
        {"corrupt.zip", "top/big.txt", "top/big.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        ZipReader zip;
        ASSERT_TRUE(test::succeeded(zip.open(zipFixture(c.archive))));
        // One byte, 4096 bytes and 1 MiB: the damage must be noticed however the reads divide the
        // data.
        for (size_t block : {size_t(1), size_t(4096), size_t(1) << 20}) {
            SCOPED_TRACE(block);
            ZipEntryReader r;
            ASSERT_TRUE(test::succeeded(zip.openEntry(indexOf(zip, c.entry), r)));
            std::string buf(block, '\0');
            Error e;
            size_t got = 0, total = 0;
            // Ends on an error or on a read of zero bytes. Only the error is right here; a quiet
            // end means the damage was missed, which the ASSERT below reports with the byte count.
            do {
                e = r.read(buf.data(), buf.size(), got);
                total += got;
            } while (!e && got > 0);
            ASSERT_TRUE(test::failed(e)) << "damage went unnoticed after " << total << " bytes";
            EXPECT_NE(e.text.find(c.want), std::string::npos) << e.text;
            // Even a damaged stream may not deliver more than the size given in the directory.
            EXPECT_LE(total, zip.entries()[indexOf(zip, c.entry)].size);
            // Sticky: the stream keeps failing the same way.
            EXPECT_EQ(r.read(buf.data(), buf.size(), got).text, e.text);
            // got still holds the count of an earlier read unless the failing call resets it, and
            // a caller could take that for fresh data.
            EXPECT_EQ(got, 0u);
        }
    }
}

TEST(ZipReader, UncompressedSizeMustMatchTheDirectory) {
    TempDir dir;
    struct Case {
        const char* archive;
        // Added to the true size in the directory, so the data itself stays intact and only the
        // claim is wrong, by one byte too few or too many.
        int delta;
        const char* want;
    } cases[] = {
        {"py_deflated.zip", -1, "données endommagées : top/readme.txt"},
        {"py_deflated.zip", +1, "données endommagées : top/readme.txt"},
        {"py_stored.zip", +1, "entrée endommagée : top/readme.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " " + std::to_string(c.delta));
        ZipReader probe;
        ASSERT_TRUE(test::succeeded(probe.open(zipFixture(c.archive))));
        const size_t readme = indexOf(probe, "top/readme.txt");
        const uint32_t size = static_cast<uint32_t>(probe.entries()[readme].size + c.delta);
        std::string data = fileBytes(zipFixture(c.archive));
        size_t pos = data.find("PK\x01\x02");
        // Central headers follow the order of entries(), so index 2 means two more searches after
        // the first match. Each search starts 4 bytes on, past the signature just found. This
        // relies on the signature not occurring by chance in the file data.
        for (size_t k = 0; k < readme; ++k) pos = data.find("PK\x01\x02", pos + 4);
        ASSERT_NE(pos, std::string::npos);
        std::memcpy(&data[pos + 24], &size, 4);  // the uncompressed size field
        ASSERT_TRUE(test::succeeded(writeFile(dir / "size.zip", data)));
        ZipReader zip;
        ASSERT_TRUE(test::succeeded(zip.open(dir / "size.zip")));
        std::string out;
        // readAll returns errors from opening and from reading alike, so the rows need not say
        // which of the two steps finds the mismatch.
        EXPECT_EQ(readAll(zip, readme, out).text, c.want);
    }
}
