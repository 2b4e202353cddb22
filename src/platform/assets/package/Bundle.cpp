/*
 * Reads and writes asset bundles as zip archives through libzip. Opening from a file or from
 * memory ends in the same step, which checks the header of every entry before a reader is handed
 * out, so reading later works from a list of names and sizes already accepted. Extracting an entry
 * then checks the real data against that header, both length and checksum. Writing goes the other
 * way: entries are collected in memory, turned into one zip byte string in a fixed order, and only
 * then passed on to be stored as a file.
 */
#include "platform/assets/package/Bundle.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "platform/assets/package/PackageManifest.h"
#include "platform/core/Files.h"

namespace plat {
namespace {

struct ZipClose {
    // Discarding closes the archive without writing anything back, which suits handles that are
    // only read.
    void operator()(zip_t* z) const { zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, ZipClose>;

// Uses up the error: the text belongs to it, so it is copied before the error is finalised, and
// callers must not finalise it again.
std::string ZipErrorText(zip_error_t* e) {
    std::string s = zip_error_strerror(e);
    zip_error_fini(e);
    return s;
}

// 2020-01-01 00:00 UTC; a fixed time keeps bundles byte-for-byte reproducible.
constexpr time_t kFixedTime = 1577836800;

}  // namespace

struct BundleReader::Impl {
    // Must stay declared before zip: members are destroyed in reverse order, so the archive closes
    // while the buffer it reads from still exists.
    std::string bytes;  // backing store for OpenMemory
    std::string origin;
    uint64_t maxEntrySize = 0;
    Zip zip;
    // Runs parallel to _entries: Finish appends to both lists together, and Read uses an entry's
    // position in one as the index into the other.
    std::vector<uint32_t> crcs;  // per entry, as recorded in the zip
    mutable std::mutex mutex;  // a zip handle is not safe to share between threads
};

BundleReader::BundleReader(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl type.
BundleReader::~BundleReader() = default;

Result<std::unique_ptr<BundleReader>> BundleReader::OpenFile(const std::filesystem::path& path, uint64_t maxEntrySize) {
    using R = Result<std::unique_ptr<BundleReader>>;
    auto impl = std::make_unique<Impl>();
    impl->origin = path.string();
    impl->maxEntrySize = maxEntrySize;
    int code = 0;
    impl->zip.reset(zip_open(path.string().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!impl->zip) {
        // zip_open reports only a number, so it is wrapped in an error object to get readable
        // text.
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        return R::Fail("cannot open bundle " + impl->origin + ": " + ZipErrorText(&e));
    }
    // The origin is copied first: a call may move impl before it reads impl->origin.
    std::string origin = impl->origin;
    return Finish(std::move(impl), origin);
}

Result<std::unique_ptr<BundleReader>> BundleReader::OpenMemory(std::string bytes, uint64_t maxEntrySize) {
    using R = Result<std::unique_ptr<BundleReader>>;
    auto impl = std::make_unique<Impl>();
    impl->origin = "bundle in memory";
    impl->maxEntrySize = maxEntrySize;
    // The bytes move into the heap-allocated Impl before their address is taken. Later moves pass
    // on only the pointer to Impl, so the address libzip holds stays valid even for a short string
    // stored inline.
    impl->bytes = std::move(bytes);
    zip_error_t e;
    zip_error_init(&e);
    zip_source_t* src = zip_source_buffer_create(impl->bytes.data(), impl->bytes.size(), 0, &e);
    if (!src) return R::Fail("cannot read bundle in memory: " + ZipErrorText(&e));
    // On success the archive takes over src; on failure it still belongs to this function and has
    // to be freed here.
    impl->zip.reset(zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &e));
    if (!impl->zip) {
        zip_source_free(src);
        return R::Fail("not a valid zip bundle: " + ZipErrorText(&e));
    }
    zip_error_fini(&e);
    // The origin is copied first: a call may move impl before it reads impl->origin.
    std::string origin = impl->origin;
    return Finish(std::move(impl), origin);
}

// Shared last step of both open functions. One bad entry rejects the whole bundle; an archive
// without entries passes and gives a reader with an empty list.
Result<std::unique_ptr<BundleReader>> BundleReader::Finish(std::unique_ptr<Impl> impl, const std::string& origin) {
    using R = Result<std::unique_ptr<BundleReader>>;
    zip_int64_t count = zip_get_num_entries(impl->zip.get(), 0);
    std::vector<BundleEntry> entries;
    std::set<std::string> seen;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // Raw names are the bytes as stored, without character set conversion. Read looks names up
        // with the same flag, so both sides compare the same bytes.
        if (zip_stat_index(impl->zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 ||
            !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE))
            return R::Fail(origin + ": cannot read entry #" + std::to_string(i));
        std::string name = st.name;
        if (!IsSafeAssetName(name))
            return R::Fail(origin + ": unsafe entry name \"" + name.substr(0, 80) +
                           "\" (absolute, '..', backslash, control character or a folder entry)");
        // Read finds entries by name, so a repeated name would be ambiguous.
        if (!seen.insert(name).second) return R::Fail(origin + ": duplicate entry \"" + name + "\"");
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return R::Fail(origin + ": entry \"" + name + "\" is encrypted");
        // The limit is inclusive: with a limit of 100, an entry of 100 bytes passes and one of 101
        // fails. It also bounds the buffer Read allocates from the declared size.
        if (st.size > impl->maxEntrySize)
            return R::Fail(origin + ": entry \"" + name + "\" is " + std::to_string(st.size) + " bytes, above the limit of " +
                           std::to_string(impl->maxEntrySize));
        if (!(st.valid & ZIP_STAT_CRC)) return R::Fail(origin + ": entry \"" + name + "\" has no checksum");
        entries.push_back({name, st.size});
        impl->crcs.push_back(st.crc);
    }
    auto reader = std::make_unique<BundleReader>(std::move(impl));
    reader->_entries = std::move(entries);
    return reader;
}

bool BundleReader::Contains(std::string_view name) const {
    return std::any_of(_entries.begin(), _entries.end(), [&](const BundleEntry& e) { return e.name == name; });
}

Result<std::string> BundleReader::Read(std::string_view name) const {
    using R = Result<std::string>;
    auto it = std::find_if(_entries.begin(), _entries.end(), [&](const BundleEntry& e) { return e.name == name; });
    if (it == _entries.end()) return R::Fail(_impl->origin + " has no entry \"" + std::string(name) + "\"");
    std::lock_guard lock(_impl->mutex);
    zip_int64_t index = zip_name_locate(_impl->zip.get(), it->name.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) return R::Fail(_impl->origin + ": cannot locate entry \"" + it->name + "\"");
    zip_file_t* f = zip_fopen_index(_impl->zip.get(), static_cast<zip_uint64_t>(index), 0);
    if (!f) return R::Fail(_impl->origin + ": cannot open entry \"" + it->name + "\": " + zip_strerror(_impl->zip.get()));
    // Read exactly the declared size; one more byte means the header lied about it.
    std::string out(it->size, '\0');
    zip_uint64_t got = 0;
    bool failed = false;
    // A single read may return less than asked. For a 10-byte entry, 6 then 4 bytes completes it,
    // while 6 then 0 means the data ended early and counts as damage.
    while (got < it->size) {
        zip_int64_t n = zip_fread(f, out.data() + got, it->size - got);
        if (n <= 0) {
            failed = n < 0 || got < it->size;
            break;
        }
        got += static_cast<zip_uint64_t>(n);
    }
    char extra = 0;
    bool longer = !failed && zip_fread(f, &extra, 1) > 0;
    // The message belongs to f, so it is copied before f is closed.
    std::string why = failed ? zip_file_strerror(f) : "";
    zip_fclose(f);
    if (failed) return R::Fail(_impl->origin + ": entry \"" + it->name + "\" is damaged: " + why);
    if (longer) return R::Fail(_impl->origin + ": entry \"" + it->name + "\" is larger than its header says");
    // libzip does not check the checksum of stored (uncompressed) entries; check every entry here.
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes the length as a uInt, so large entries are fed in pieces of at most 1 GiB: 2.5
    // GiB goes in as 1, 1 and 0.5. An empty entry skips the loop and keeps the initial value.
    for (size_t off = 0; off < out.size(); off += 1u << 30) {
        size_t n = std::min<size_t>(out.size() - off, 1u << 30);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data() + off), static_cast<uInt>(n));
    }
    if (static_cast<uint32_t>(crc) != _impl->crcs[static_cast<size_t>(it - _entries.begin())])
        return R::Fail(_impl->origin + ": entry \"" + it->name + "\" is damaged (checksum mismatch)");
    return out;
}

// Applies the same name and duplicate rules as Finish, so a refusal comes while building rather
// than when the bundle is opened.
Status BundleWriter::Add(std::string name, std::string bytes) {
    if (!IsSafeAssetName(name)) return Status::Fail("unsafe entry name \"" + name + "\" for a bundle");
    for (const auto& e : _entries)
        if (e.first == name) return Status::Fail("duplicate entry \"" + name + "\" in a bundle");
    _entries.emplace_back(std::move(name), std::move(bytes));
    return {};
}

Result<std::string> BundleWriter::ToBytes() const {
    using R = Result<std::string>;
    if (_entries.empty()) return R::Fail("a bundle needs at least one entry");
    // Sorting pointers avoids copying the contents. The order by name makes the output independent
    // of the order of the Add calls.
    std::vector<const std::pair<std::string, std::string>*> sorted;
    for (const auto& e : _entries) sorted.push_back(&e);
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });

    zip_error_t e;
    zip_error_init(&e);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &e);
    if (!out) return R::Fail("cannot create bundle: " + ZipErrorText(&e));
    zip_t* z = zip_open_from_source(out, ZIP_TRUNCATE, &e);
    if (!z) {
        zip_source_free(out);
        return R::Fail("cannot create bundle: " + ZipErrorText(&e));
    }
    zip_error_fini(&e);
    zip_source_keep(out);  // the bytes are read back after zip_close
    // For failures while z is still open: the message is read first, then the archive is dropped,
    // then the extra reference to out.
    auto fail = [&](const std::string& what) {
        std::string msg = what + ": " + zip_strerror(z);
        zip_discard(z);
        zip_source_free(out);
        return R::Fail(msg);
    };
    for (auto* entry : sorted) {
        // The final 0 means libzip borrows the bytes rather than owning them. They are read only
        // in zip_close, so _entries must stay unchanged until then.
        zip_source_t* src = zip_source_buffer(z, entry->second.data(), entry->second.size(), 0);
        if (!src) return fail("cannot add \"" + entry->first + "\"");
        zip_int64_t idx = zip_file_add(z, entry->first.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (idx < 0) {
            // zip_file_add takes over src only when it succeeds.
            zip_source_free(src);
            return fail("cannot add \"" + entry->first + "\"");
        }
        auto i = static_cast<zip_uint64_t>(idx);
        // The upper 16 bits of the attributes hold the Unix mode, here a regular file with
        // permissions 0644. Like the time, it is fixed so that it cannot vary between builds.
        if (zip_set_file_compression(z, i, ZIP_CM_DEFLATE, 9) != 0 || zip_file_set_mtime(z, i, kFixedTime, 0) != 0 ||
            zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_UNIX, 0100644u << 16) != 0)
            return fail("cannot set attributes of \"" + entry->first + "\"");
    }
    // Compression and writing happen here. A failed close leaves z open, so fail may still use it;
    // after success z is gone, and the code below releases only out.
    if (zip_close(z) != 0) return fail("cannot finish bundle");

    std::string bytes;
    if (zip_source_open(out) != 0) {
        zip_source_free(out);
        return R::Fail("cannot read back bundle bytes");
    }
    char buf[1 << 15];
    zip_int64_t n;
    while ((n = zip_source_read(out, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
    zip_source_close(out);
    zip_source_free(out);
    // The loop ends on 0 at the end of the data or on a negative value for an error; only the
    // latter makes the collected bytes unusable.
    if (n < 0) return R::Fail("cannot read back bundle bytes");
    return bytes;
}

// The bundle is built completely in memory first, so a failure in ToBytes leaves path untouched.
Status BundleWriter::WriteFile(const std::filesystem::path& path) const {
    auto bytes = ToBytes();
    if (!bytes) return Status::Fail(bytes.error());
    return WriteFileAtomic(path, *bytes);
}

}  // namespace plat
