/*
 * Provides the storage that plist values point into and the means to build, share and copy it. A
 * Value is a handle that may point into a Storage, and a Document pairs such a handle with shared
 * ownership of that Storage. Builder makes values through its Store, which copies them into the
 * arena or takes over whole blocks. Values of other documents are either kept, so that their
 * storage lives on with the new one, or copied by adopt. finish then hands the storage to the
 * Document, which ends the builder's use.
 */
#include "plist/document.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <unordered_set>

#include "plist/huge_pages.h"

namespace orvik::plist {
namespace {

// Shared chunks double in size up to 64 MiB; a request too large for them gets a chunk of its own
// size, which this does not bound.
constexpr std::size_t kLargestChunk = std::size_t{64} << 20;
constexpr std::size_t kFirstChunk = 256;

// What a copy of `value` in storage of its own would take, counted until it
// passes `limit`. A text or data referenced twice is copied twice.
std::size_t copyCost(const Value& value, std::size_t limit) {
    // Charged for each entry although a storage keeps equal keys once, so dictionaries that repeat
    // their keys are estimated high.
    constexpr std::size_t kPerEntry = sizeof(StoredEntry) + sizeof(KeyText) + 64;  // with the key table's node
    std::size_t cost = 0;
    std::vector<Value> pending{value};
    while (!pending.empty() && cost <= limit) {
        const Value next = pending.back();
        pending.pop_back();
        switch (next.kind()) {
            case Kind::Text: cost += next.get<std::string_view>()->size(); break;
            case Kind::Data: cost += next.get<Data>()->size(); break;
            // The same figure per stored date as in heldBytes, so that compact compares like with
            // like. A date without a pointee lies in its handle and adds nothing.
            case Kind::Date: cost += next.pointee() != nullptr ? sizeof(Date) + 16 : 0; break;
            case Kind::Array: {
                const Array array = *next.get<Array>();
                for (std::size_t k = 0; k < array.size() && cost <= limit; ++k) {
                    // Store::array writes a copy as plain Values, so each element costs a full one
                    // whatever form the source array has.
                    cost += sizeof(Value);
                    const Value element = array[k];
                    // Values without a pointee are paid for by the line above; the others still
                    // have content to count.
                    if (element.pointee() != nullptr) pending.push_back(element);
                }
                break;
            }
            case Kind::Dictionary: {
                const Dictionary dictionary = *next.get<Dictionary>();
                for (std::size_t k = 0; k < dictionary.size() && cost <= limit; ++k) {
                    cost += kPerEntry + dictionary.key(k).size();
                    const Value entry = dictionary.value(k);
                    if (entry.pointee() != nullptr) pending.push_back(entry);
                }
                break;
            }
            default: break;
        }
    }
    return cost;
}

// The order is strict: a, b, b gives false, which makes putInOrder sort and drop the duplicate. No
// entry or a single one counts as in order.
bool sortedAndDistinct(std::span<const StoredEntry> entries) {
    for (std::size_t k = 1; k < entries.size(); ++k) {
        if (!(entries[k - 1].key->view() < entries[k].key->view())) return false;
    }
    return true;
}

}  // namespace

// --- Arena ------------------------------------------------------------------

// Large chunks are marked for huge pages where the system offers them: a
// document of tens of megabytes then takes a few dozen page faults instead
// of thousands.
Arena::Chunk Arena::newChunk(std::size_t size) {
    // The memory is raw, and clear frees it without running destructors, so only types that need
    // none may live in the arena.
    auto* memory = static_cast<std::byte*>(::operator new(size));
    preferHugePages(memory, size);
    chunks_.push_back({memory, size});
    return chunks_.back();
}

void* Arena::allocate(std::size_t bytes, std::size_t alignment) {
    auto at = reinterpret_cast<std::uintptr_t>(next_);
    // Rounds up to the alignment, which must be a power of two: 0x1003 with alignment 8 becomes
    // 0x100A with the low three bits cleared, 0x1008.
    at = (at + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
    if (next_ != nullptr && at + bytes <= reinterpret_cast<std::uintptr_t>(end_)) {
        next_ = reinterpret_cast<std::byte*>(at + bytes);
        return reinterpret_cast<void*>(at);
    }
    // A large request gets a chunk of its own, leaving the current one in use.
    const std::size_t needed = bytes + alignment;
    // A document's first chunk is small: most documents are (a parameter,
    // a request's dictionary, a reply), and a run may hold tens of
    // thousands of them. The sizes grow from the usual start after it.
    if (chunks_.empty() && needed <= kFirstChunk / 2) {
        const Chunk first = newChunk(kFirstChunk);
        next_ = first.memory;
        end_ = next_ + first.size;
        // Ends after one retry: the request with its worst padding is at most 128 bytes, and the
        // new chunk has 256.
        return allocate(bytes, alignment);
    }
    // With nextSize_ at 4096, 2040 bytes aligned to 8 need 2048 and open a new shared chunk, while
    // 2041 need 2049 and get their own. next_ and end_ stay untouched in that case, so the room
    // left in the current chunk still serves later requests.
    if (needed > nextSize_ / 2) {
        const Chunk own = newChunk(needed);
        auto start = reinterpret_cast<std::uintptr_t>(own.memory);
        start = (start + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
        return reinterpret_cast<void*>(start);
    }
    // What was left of the previous chunk is not used again, but the chunk stays owned, since
    // earlier values point into it.
    const Chunk fresh = newChunk(nextSize_);
    next_ = fresh.memory;
    end_ = next_ + fresh.size;
    nextSize_ = std::min(nextSize_ * 2, kLargestChunk);
    return allocate(bytes, alignment);
}

// Tests whole chunks, unused tails included: true means that the arena owns the address, not that
// a value was written there.
bool Arena::holds(const void* pointer) const {
    const auto* p = static_cast<const std::byte*>(pointer);
    for (auto chunk = chunks_.rbegin(); chunk != chunks_.rend(); ++chunk) {
        if (p >= chunk->memory && p < chunk->memory + chunk->size) return true;
    }
    return false;
}

std::size_t Arena::reserved() const {
    std::size_t total = 0;
    for (const Chunk& chunk : chunks_) total += chunk.size;
    return total;
}

// Gives back the unused end of the newest block: with 30 of 100 bytes used, next_ moves back by
// 70. When something else was allocated after the block, nothing changes, as moving next_ would
// hand out memory in use.
void Arena::trim(const void* block, std::size_t size, std::size_t used) {
    if (static_cast<const std::byte*>(block) + size == next_)
        next_ = const_cast<std::byte*>(static_cast<const std::byte*>(block)) + used;
}

// Every pointer handed out becomes invalid. The arena can be used again and then starts with small
// chunks as at first.
void Arena::clear() {
    for (const Chunk& chunk : chunks_) ::operator delete(chunk.memory);
    chunks_.clear();
    next_ = end_ = nullptr;
    nextSize_ = 4096;
}

// --- Storage ----------------------------------------------------------------

bool Storage::holds(const void* pointer) const {
    // Searches this storage and, through the kept lists, every storage it keeps alive. One that is
    // reached along two paths is searched twice, which costs time but does not change the answer.
    std::vector<const Storage*> pending{this};
    while (!pending.empty()) {
        const Storage* storage = pending.back();
        pending.pop_back();
        const auto* p = static_cast<const char*>(pointer);
        auto inside = [p](const std::string& bytes) { return p >= bytes.data() && p < bytes.data() + bytes.size(); };
        if (inside(storage->input) || (storage->shared != nullptr && inside(*storage->shared))) return true;
        if (storage->arena.holds(pointer)) return true;
        for (const auto& block : storage->elementBlocks) {
            if (p >= reinterpret_cast<const char*>(block.data()) &&
                p < reinterpret_cast<const char*>(block.data() + block.size()))
                return true;
        }
        for (const auto& block : storage->entryBlocks) {
            if (p >= reinterpret_cast<const char*>(block.data()) &&
                p < reinterpret_cast<const char*>(block.data() + block.size()))
                return true;
        }
        for (const auto& block : storage->codeBlocks) {
            if (p >= reinterpret_cast<const char*>(block.data()) &&
                p < reinterpret_cast<const char*>(block.data() + block.size()))
                return true;
        }
        if (storage->index != nullptr && pointer == storage->index.get()) return true;
        // Only the address of the date itself matches, which is what a Value made by Store::date
        // points to.
        for (const Date& date : storage->dates) {
            if (pointer == &date) return true;
        }
        for (const auto& kept : storage->kept) pending.push_back(kept.get());
    }
    return false;
}

void Storage::forEachRange(const std::function<void(const void*, const void*)>& f) const {
    std::vector<const Storage*> pending{this};
    std::unordered_set<const Storage*> seen;
    while (!pending.empty()) {
        const Storage* storage = pending.back();
        pending.pop_back();
        // A storage kept by several others is reported once, and so is all that it keeps.
        if (!seen.insert(storage).second) continue;
        // The ranges are half-open and may be empty, as for an input that holds no text; callers
        // must cope with that.
        auto bytes = [&f](const std::string& text) { f(text.data(), text.data() + text.size()); };
        bytes(storage->input);
        if (storage->shared != nullptr) bytes(*storage->shared);
        storage->arena.forEachChunk([&f](const std::byte* begin, const std::byte* end) { f(begin, end); });
        for (const auto& block : storage->elementBlocks) f(block.data(), block.data() + block.size());
        for (const auto& block : storage->entryBlocks) f(block.data(), block.data() + block.size());
        for (const auto& block : storage->codeBlocks) f(block.data(), block.data() + block.size());
        // The index is reported by its address alone, as a range of one byte, in line with the
        // exact comparison in holds.
        if (storage->index != nullptr) f(storage->index.get(), static_cast<const char*>(storage->index.get()) + 1);
        for (const Date& date : storage->dates) f(&date, &date + 1);
        for (const auto& kept : storage->kept) pending.push_back(kept.get());
    }
}

std::size_t Storage::heldBytes() const {
    const auto own = [](const Storage& storage) {
        std::size_t bytes = sizeof(Storage) + storage.input.capacity() + storage.arena.reserved();
        // Counted in full here, even when other documents share the same input.
        if (storage.shared != nullptr) bytes += storage.shared->capacity();
        for ([[maybe_unused]] const Date& date : storage.dates) bytes += sizeof(Date) + 16;
        for (const auto& block : storage.elementBlocks) bytes += block.bytes();
        for (const auto& block : storage.entryBlocks) bytes += block.bytes();
        for (const auto& block : storage.codeBlocks) bytes += block.bytes();
        return bytes;
    };
    std::size_t total = own(*this);
    // A decoded reply keeps no other storage: the walk below, with its
    // lists, only for one that does.
    if (kept.empty()) return total;
    std::vector<const Storage*> pending{this};
    std::unordered_set<const Storage*> seen{this};
    while (!pending.empty()) {
        const Storage* storage = pending.back();
        pending.pop_back();
        // This storage was counted before the walk began.
        if (storage != this) total += own(*storage);
        for (const auto& next : storage->kept) {
            if (seen.insert(next.get()).second) pending.push_back(next.get());
        }
    }
    return total;
}

// --- KeyTable and Store -----------------------------------------------------

std::size_t KeyTable::slotOf(std::string_view text) const {
    // The mask stands in for a remainder because the size is a power of two: with 16 slots, hash
    // 35 starts at slot 3. The table must not be empty here, or the mask would cover every bit and
    // index nothing valid.
    const std::size_t mask = slots_.size() - 1;
    // Tries the following slots and wraps from the last to the first. The loop ends because key
    // keeps at least a quarter of the slots null.
    for (std::size_t at = std::hash<std::string_view>{}(text)&mask;; at = (at + 1) & mask) {
        if (slots_[at] == nullptr || slots_[at]->view() == text) return at;
    }
}

void KeyTable::grow() {
    std::vector<const KeyText*> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, nullptr);
    for (const KeyText* record : old) {
        // Slots depend on the mask, so each record is placed anew. The records themselves stay
        // where they are, which keeps the key pointers in existing entries valid.
        if (record != nullptr) slots_[slotOf(record->view())] = record;
    }
}

const KeyText* KeyTable::find(std::string_view text) const {
    if (slots_.empty()) return nullptr;
    // For an unknown text slotOf stops at a free slot, so this gives null.
    return slots_[slotOf(text)];
}

// Gives one record per distinct text, which lets putInOrder compare keys by pointer. With inPlace
// the caller promises that the bytes live as long as this storage; otherwise they are copied.
const KeyText* KeyTable::key(std::string_view text, bool inPlace) {
    if (const KeyText* found = find(text)) return found;
    const char* bytes = text.data();
    if (!inPlace && !text.empty()) {
        char* copy = storage_.arena.allocateArray<char>(text.size());
        std::memcpy(copy, text.data(), text.size());
        bytes = copy;
    }
    auto* record = storage_.arena.allocateArray<KeyText>(1);
    record->bytes = bytes;
    record->size = static_cast<std::uint32_t>(text.size());
    // Grows once more than three quarters would be used: of 16 slots the 12th key still fits (48
    // against 48), the 13th (52) doubles the table. The empty table grows at its first key. This
    // must come before slotOf, since growing changes the slots.
    if ((used_ + 1) * 4 > slots_.size() * 3) grow();
    slots_[slotOf(record->view())] = record;
    ++used_;
    return record;
}

Value Store::text(std::string_view text) {
    if (text.empty()) return Value(std::string_view());
    char* copy = storage_.arena.allocateArray<char>(text.size());
    std::memcpy(copy, text.data(), text.size());
    return Value(std::string_view(copy, text.size()));
}

Value Store::data(Data data) {
    if (data.empty()) return Value(Data());
    auto* copy = storage_.arena.allocateArray<std::uint8_t>(data.size());
    std::memcpy(copy, data.data(), data.size());
    return Value(Data(copy, data.size()));
}

Value Store::date(const Date& date) {
    // Only a date in a fixed zone, which brings a name and an offset, goes into the storage;
    // others are held in the handle.
    if (date.zone.kind != Zone::Kind::Fixed) return Value(date);
    storage_.dates.push_front(date);
    // Adding at the front leaves earlier dates at their addresses, so Values made from them stay
    // valid.
    return Value(storage_.dates.front());
}

// Copies the handles only: whatever the elements point to must already be held by this storage or
// by one it keeps.
Value Store::array(std::span<const Value> elements) {
    if (elements.empty()) return Value::storedArray(nullptr, 0);
    Value* copy = storage_.arena.allocateArray<Value>(elements.size());
    std::copy(elements.begin(), elements.end(), copy);
    return Value::storedArray(copy, elements.size());
}

namespace {

// Sorts entries by key, the last of equal keys kept; the count kept.
std::size_t putInOrder(std::span<StoredEntry> entries) {
    std::size_t count = entries.size();
    if (!sortedAndDistinct(entries)) {
        const auto byKey = [](const StoredEntry& a, const StoredEntry& b) { return a.key->view() < b.key->view(); };
        std::stable_sort(entries.begin(), entries.end(), byKey);
        // Of equal keys the last, which the stable sort left last, is kept.
        // Keys are kept once per storage, so equal keys are the same text.
        std::size_t kept = 0;
        for (std::size_t k = 0; k < entries.size(); ++k) {
            // Entries b:1, a:2, b:3 sort to a:2, b:1, b:3. b:1 is skipped because the next entry
            // has the same key, and the count is 2. What lies beyond the count is left over, for
            // the caller to drop.
            if (k + 1 < entries.size() && entries[k + 1].key == entries[k].key) continue;
            entries[kept++] = entries[k];
        }
        count = kept;
    }
    return count;
}

}  // namespace

// Takes over the caller's block instead of copying its elements into the arena, as array does; the
// caller's block is spent afterwards.
Value Store::takeArray(GrowingBlock<Value>& elements) {
    if (elements.empty()) return Value::storedArray(nullptr, 0);
    elements.shrinkToFit();
    storage_.elementBlocks.push_front(std::move(elements));
    // The address is read only now, because shrinking may have moved the elements.
    const GrowingBlock<Value>& block = storage_.elementBlocks.front();
    return Value::storedArray(block.data(), block.size());
}

Value Store::takeDictionary(GrowingBlock<StoredEntry>& entries) {
    // Cuts off the entries that lost to a later one with the same key.
    entries.resize(putInOrder(entries));
    if (entries.empty()) return Value::storedDictionary(nullptr, 0);
    entries.shrinkToFit();
    storage_.entryBlocks.push_front(std::move(entries));
    const GrowingBlock<StoredEntry>& block = storage_.entryBlocks.front();
    return Value::storedDictionary(block.data(), block.size());
}

Value Store::packedArray(std::span<const Value> palette, GrowingBlock<std::uint8_t>& codes, std::size_t from) {
    // Only the codes past `from` belong to this array. The count is taken first, as both branches
    // below change `codes`.
    const std::size_t count = codes.size() - from;
    Value* colours = storage_.arena.allocateArray<Value>(palette.size());
    std::copy(palette.begin(), palette.end(), colours);
    const std::uint8_t* kept = nullptr;
    // From 0 the whole buffer is this array's and moves into the storage. Otherwise the earlier
    // codes still belong to the caller: of 10 codes with `from` at 4, six are copied to the arena
    // and the buffer is cut back to four.
    if (from == 0) {
        codes.shrinkToFit();
        storage_.codeBlocks.push_front(std::move(codes));
        kept = storage_.codeBlocks.front().data();
    } else {
        auto* copy = storage_.arena.allocateArray<std::uint8_t>(count);
        std::memcpy(copy, codes.data() + from, count);
        codes.resize(from);
        kept = copy;
    }
    auto* packed = storage_.arena.allocateArray<PackedArray>(1);
    new (packed) PackedArray{colours, kept};
    return Value::packedArray(packed, count);
}

// Reorders the caller's entries in place before copying them. Their keys must come from this
// storage's key table, or equal keys would not be recognised as such.
Value Store::dictionary(std::span<StoredEntry> entries) {
    const std::size_t count = putInOrder(entries);
    if (count == 0) return Value::storedDictionary(nullptr, 0);
    StoredEntry* copy = storage_.arena.allocateArray<StoredEntry>(count);
    std::copy(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(count), copy);
    return Value::storedDictionary(copy, count);
}

// --- Document and Builder -----------------------------------------------------

Document::Document(const Value& value) : Value(value) {
    // Such a value is complete in its handle, so the document has no storage at all.
    if (value.pointee() == nullptr) return;
    // A new builder holds nothing yet, so finish copies the whole tree and the document depends on
    // no other storage.
    Builder builder;
    *this = builder.finish(value);
}

Document Document::compact() const {
    if (storage_ == nullptr) return *this;
    if (pointee() == nullptr) return Document(root());  // held in the handle: no storage at all
    // A storage of its own costs its record and a first arena chunk however
    // little goes in: a small document is kept as it is.
    constexpr std::size_t kOwnStorage = sizeof(Storage) + 4096;
    const std::size_t half = storage_->heldBytes() / 2;
    // Copies only when the copy with its own storage takes at most half of what is held now: with
    // 1,000,000 bytes held, the content may cost 500,000 less kOwnStorage. The first test also
    // keeps the unsigned subtraction from wrapping.
    if (half <= kOwnStorage || copyCost(root(), half - kOwnStorage) > half - kOwnStorage) return *this;
    return Document(root());
}

Document Document::fromText(std::string&& text) {
    if (text.empty()) return Document(Value(std::string_view()));
    auto storage = std::make_shared<Storage>();
    storage->input = std::move(text);
    // The view is taken after the move, because a short string keeps its characters inside the
    // string object and they change address with it.
    const Value kept{std::string_view(storage->input)};
    return Document(kept, std::move(storage));
}

// The other document keeps its handle but no longer owns the storage behind it, so its value must
// not be read after the move.
Document::Document(Document&& other) noexcept : Value(other), storage_(std::move(other.storage_)) {}

Document& Document::operator=(Document&& other) noexcept {
    Value::operator=(other);
    storage_ = std::move(other.storage_);
    return *this;
}

// store_ works on *storage_, so storage_ has to be declared, and thereby initialised, before it.
Builder::Builder() : storage_(std::make_shared<Storage>()), store_(*storage_) {}

Value Builder::array(Array elements) {
    return arrayOf(elements.size(), [&elements](std::size_t at) { return elements[at]; });
}

Value* Builder::arrayBlock(std::size_t count) { return storage_->arena.allocateArray<Value>(count); }

Value Builder::dictionary(Dictionary entries) {
    std::vector<StoredEntry> adopted;
    adopted.reserve(entries.size());
    // Values already held are taken as they are, and others are copied. Of entries with equal keys
    // the last one wins.
    for (const Entry entry : entries) adopted.push_back({key(entry.key), adopt(entry.value)});
    return store_.dictionary(adopted);
}

const KeyText* Builder::key(std::string_view text) {
    if (const KeyText* known = store_.knownKey(text)) return known;
    // Bytes that this storage or a kept one already holds are used in place, since they live as
    // long as the result. An empty text has no address worth looking up.
    return store_.key(text, !text.empty() && holds(text.data()));
}

// Looks through the storage as it stands, because it still grows while values are built; the
// ranges of kept storages are recorded once by keep.
bool Builder::holdsOwn(const void* pointer) const {
    const auto* p = static_cast<const char*>(pointer);
    bool inside = false;
    const auto check = [&](const void* begin, const void* end) {
        inside = inside || (p >= static_cast<const char*>(begin) && p < static_cast<const char*>(end));
    };
    check(storage_->input.data(), storage_->input.data() + storage_->input.size());
    if (storage_->shared != nullptr)
        check(storage_->shared->data(), storage_->shared->data() + storage_->shared->size());
    if (storage_->arena.holds(pointer)) return true;
    for (const auto& block : storage_->elementBlocks) check(block.data(), block.data() + block.size());
    for (const auto& block : storage_->entryBlocks) check(block.data(), block.data() + block.size());
    for (const auto& block : storage_->codeBlocks) check(block.data(), block.data() + block.size());
    for (const Date& date : storage_->dates) check(&date, &date + 1);
    return inside;
}

bool Builder::holds(const void* pointer) {
    if (holdsOwn(pointer)) return true;
    const auto* p = static_cast<const char*>(pointer);
    // The last range starting at or before p; ranges do not overlap.
    auto after = keptRanges_.upper_bound(p);
    // With ranges 100 to 200 and 300 to 350, address 150 finds the first and lies before its end;
    // 250 finds the same one but lies past it; 50 has no range before it.
    return after != keptRanges_.begin() && p < std::prev(after)->second;
}

// Shares the other document's storage, so that adopt and key use its values and texts without
// copying. To have that effect it must be called before they are passed in. A document without
// storage, or one kept already, adds nothing.
Value Builder::keep(const Document& document) {
    const Storage* other = document.storage().get();
    if (other != nullptr && other != storage_.get() && kept_.insert(other).second) {
        storage_->kept.push_back(document.storage());
        other->forEachRange([this](const void* begin, const void* end) {
            // An empty range could take the map key of a real one that starts at the same address,
            // and emplace would then ignore the real one.
            if (begin != end) keptRanges_.emplace(static_cast<const char*>(begin), static_cast<const char*>(end));
        });
    }
    return document.root();
}

// For values with a pointee that are not containers: whatever is neither text nor data is read as
// a date.
Value Builder::copyScalar(const Value& value) {
    if (value.kind() == Kind::Text) return store_.text(*value.get<std::string_view>());
    if (value.kind() == Kind::Data) return store_.data(*value.get<Data>());
    return store_.date(*value.get<Date>());
}

// Copies with a stack of containers being copied, not by recursion: values
// may nest as deep as the codecs allow.
Value Builder::adopt(const Value& value) {
    // A held value is accepted with all below it unseen, which relies on a storage pointing only
    // into itself and the storages it keeps.
    auto held = [&](const Value& v) { return v.pointee() == nullptr || holds(v.pointee()); };
    if (held(value)) return value;
    if (!value.isContainer()) return copyScalar(value);
    // All open containers share the two stacks below: each frame owns the part from `start` on,
    // and a container nested in it works above that part.
    struct Frame {
        Value source;
        std::size_t next = 0;
        std::size_t count = 0;
        std::size_t start = 0;  // in elements or entries
    };
    std::vector<Frame> frames;
    std::vector<Value> elements;
    std::vector<StoredEntry> entries;
    auto open = [&](const Value& container) {
        if (container.kind() == Kind::Array) {
            frames.push_back({container, 0, container.get<Array>()->size(), elements.size()});
        } else {
            frames.push_back({container, 0, container.get<Dictionary>()->size(), entries.size()});
        }
    };
    open(value);
    Value done;
    while (!frames.empty()) {
        Frame& frame = frames.back();
        const bool isArray = frame.source.kind() == Kind::Array;
        if (frame.next == frame.count) {
            if (isArray) {
                done = store_.array(std::span<const Value>(elements).subspan(frame.start));
                elements.resize(frame.start);
            } else {
                // For {a: {b: 1}} the stack holds a, then b above it. Closing the inner dictionary
                // stores b and cuts it off, so that a is last again and receives the result.
                done = store_.dictionary(std::span<StoredEntry>(entries).subspan(frame.start));
                entries.resize(frame.start);
            }
            frames.pop_back();
            if (frames.empty()) break;
            if (frames.back().source.kind() == Kind::Array) {
                elements.push_back(done);
            } else {
                entries.back().value = done;
            }
            continue;
        }
        const std::size_t at = frame.next++;
        Value child;
        if (isArray) {
            child = (*frame.source.get<Array>())[at];
        } else {
            const Dictionary dictionary = *frame.source.get<Dictionary>();
            // The key goes in before its value is known, so that a container opened for the value
            // starts above this entry.
            entries.push_back({key(dictionary.key(at)), Value()});
            child = dictionary.value(at);
        }
        if (!held(child)) {
            if (child.isContainer()) {
                open(child);
                // Opening may have moved the frames, so `frame` must not be used after it; the
                // loop fetches it anew.
                continue;
            }
            child = copyScalar(child);
        }
        if (isArray) {
            elements.push_back(child);
        } else {
            entries.back().value = child;
        }
    }
    return done;
}

Document Builder::finish(const Value& root) {
    const Value adopted = adopt(root);
    // Moves the storage out, so the builder cannot make anything more. Values it made before stay
    // valid as long as the document, or another owner of the storage, lives.
    return Document(adopted, std::move(storage_));
}

Document DictionaryBuilder::build() const {
    // An empty dictionary is held in its handle: no storage to make.
    if (entries_.empty()) return Document(Dictionary());
    Builder builder;
    std::vector<Entry> entries;
    entries.reserve(entries_.size());
    // Keeping each value's storage first lets the dictionary point to the values where they are,
    // instead of copying them.
    for (const auto& [key, value] : entries_) entries.emplace_back(key, builder.keep(value));
    // The new dictionary is already held by this builder, so finish takes it without another copy.
    return builder.finish(builder.dictionary(entries));
}

}  // namespace orvik::plist
