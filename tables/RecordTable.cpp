/*
 * Stores records as fixed-size rows in one byte block, with text bytes in a second block that rows
 * refer to by start and length. A new record is built in a separate pending row and joins the
 * block on SaveRecord; moving, sorting, looking up or adding another record saves it first, while
 * ClearTable drops it. TField reads and writes whichever row is current, converting between kinds.
 * FindRecord builds a hash index for one field on demand; appends extend it, while a sort, a clear
 * or a write to its field in a stored record discards it.
 */
#include "RecordTable.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <utility>

#include "TextCompare.h"

namespace gta3 {

namespace {

// The written-fields mask is one uint32 with a bit per field, so a field index of 32 or more would
// have no bit.
constexpr int kMaxFields = 32;

// Keeps the low 32 bits: 4294967295 becomes -1.
int32_t Wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

int64_t ParseInteger(std::string_view text, const std::string& fieldName) {
    if (text.empty()) return 0;
    // from_chars accepts a leading minus but no plus, hence the skip. It stops at the first odd
    // character, so "12x" is caught by ptr != end, and a value beyond 64 bits by the error code.
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data() + (text[0] == '+' ? 1 : 0), end, value);
    if (error != std::errc() || ptr != end)
        throw EDatabaseError("'" + std::string(text) + "' is not a valid integer value for field '" +
                             fieldName + "'");
    return value;
}

bool ParseBoolean(std::string_view text, const std::string& fieldName) {
    // Empty text reads as false, matching an unwritten field; other words and digits, even "1",
    // raise.
    if (text.empty() || SameTextIgnoreCase(text, "False")) return false;
    if (SameTextIgnoreCase(text, "True")) return true;
    throw EDatabaseError("'" + std::string(text) + "' is not a valid boolean value for field '" +
                         fieldName + "'");
}

// A text value as a text field of `size` keeps it: cut at the first NUL, then to `size`.
std::string_view CutText(std::string_view value, int size) {
    const size_t nul = value.find('\0');
    if (nul != std::string_view::npos) value = value.substr(0, nul);
    // A negative size is raised to 0 before the cast, which would otherwise turn it into a huge
    // length. The result is a view into the caller's bytes.
    return value.substr(0, std::min(value.size(), static_cast<size_t>(std::max(size, 0))));
}

// A hash under which texts equal ignoring case (when asked) hash alike. Each
// byte counts with bit 5 set: a capital of the Latin-1 fold (A-Z,
// 0xC0-0xDE) and its small letter differ in that bit only, so they count
// the same; the few other bytes this joins only share a hash.
uint64_t HashText(std::string_view text, bool ignoreCase) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    const uint8_t mask = ignoreCase ? 0x20 : 0x00;
    for (const char c : text) hash = (hash ^ (static_cast<uint8_t>(c) | mask)) * 1099511628211ull;
    // Slots are picked by the low bits, so the high bits are mixed into them.
    return hash ^ (hash >> 29);
}

}  // namespace

// ---------------------------------------------------------------------------

// Open addressing over the distinct values, each slot holding the first
// record (in table order) with its value: the one the scan would find.
class TRecordTable::TIndex {
public:
    TIndex(const TRecordTable& table, int field, bool ignoreCase)
        : table_(table), field_(field), ignoreCase_(ignoreCase) {
        Rebuild();
    }

    // The case rule is part of the match because it changes both the hashes and which values count
    // as equal.
    bool Covers(int field, bool ignoreCase) const { return field == field_ && ignoreCase == ignoreCase_; }
    int Field() const { return field_; }

    // The first record whose field equals `value`, or -1.
    int First(std::string_view value) const { return firsts_[SlotFor(value)]; }

    // Takes in record `record`, the table's last.
    void Add(int record) {
        // The record must already be in the table's rows and counted in RecordTotal, since its
        // text is read from there and a Rebuild covers just the counted records.
        TTextScratch scratch;
        const size_t slot = SlotFor(table_.FieldText(table_.Row(record), field_, scratch));
        if (firsts_[slot] >= 0) return;  // a value seen before keeps its first record
        firsts_[slot] = record;
        // With 16 slots the ninth distinct value (18 > 16) triggers a rebuild. Rebuild calls Add
        // in turn, but has made at least two slots per record, so this test cannot succeed again
        // inside it.
        if (++values_ * 2 > firsts_.size()) Rebuild();
    }

private:
    // The slot that holds `value`'s first record, or the empty slot it would take.
    size_t SlotFor(std::string_view value) const {
        // The slot count is a power of two, so the mask replaces a modulo. The loop ends because
        // at least half the slots are empty whenever a probe starts.
        const size_t mask = firsts_.size() - 1;
        for (size_t slot = HashText(value, ignoreCase_) & mask;; slot = (slot + 1) & mask) {
            const int record = firsts_[slot];
            if (record < 0) return slot;
            TTextScratch scratch;
            const std::string_view text = table_.FieldText(table_.Row(record), field_, scratch);
            // Different values can share a hash or a probe run, so the text itself decides.
            if (ignoreCase_ ? SameTextIgnoreCase(text, value) : text == value) return slot;
        }
    }

    // Every record taken in again, with two slots per record: the slots stay
    // at most half full, so probes stay short.
    void Rebuild() {
        const auto total = static_cast<size_t>(table_.RecordTotal());
        // Nine records need 18 slots and so get 32. Adding records in table order is what makes
        // each slot keep the first one.
        size_t slots = 16;
        while (slots < total * 2) slots *= 2;
        firsts_.assign(slots, -1);
        values_ = 0;
        for (size_t record = 0; record < total; ++record) Add(static_cast<int>(record));
    }

    const TRecordTable& table_;
    int field_;
    bool ignoreCase_;
    std::vector<int> firsts_;  // per slot: the first record with a value, or -1
    // Counts distinct values, not records; duplicates take no slot.
    size_t values_ = 0;
};

// ---------------------------------------------------------------------------

const TFieldDef& TField::Def() const { return table_->fields_[static_cast<size_t>(index_)]; }

// A field written as 0, false or empty text is not null; with no current record every field is.
bool TField::IsNull() const {
    const uint8_t* row = table_->ReadableRow();
    return row == nullptr || !table_->Written(row, index_);
}

int64_t TField::AsLargeInt() const {
    const uint8_t* row = table_->ReadableRow();
    if (row == nullptr) return 0;
    // Text is parsed on each read, so a text field that holds no integer raises here.
    if (Def().Kind == TFieldKind::Text) return ParseInteger(table_->Text(row, index_), Def().Name);
    return table_->Number(row, index_);
}

int32_t TField::AsInteger() const { return Wrap32(AsLargeInt()); }

std::string TField::AsText() const {
    const uint8_t* row = table_->ReadableRow();
    if (row == nullptr) return {};
    TRecordTable::TTextScratch scratch;
    // Copies the text, since the view may point into the local scratch or into texts_, which can
    // move when it grows.
    return std::string(table_->FieldText(row, index_, scratch));
}

bool TField::AsBoolean() const {
    const uint8_t* row = table_->ReadableRow();
    if (row == nullptr) return false;
    if (Def().Kind == TFieldKind::Text) return ParseBoolean(table_->Text(row, index_), Def().Name);
    return table_->Number(row, index_) != 0;
}

void TField::SetLargeInt(int64_t value) {
    const TFieldDef& def = Def();
    // Raises when there is no record to write to, before anything is changed.
    uint8_t* row = table_->EditableRow();
    switch (def.Kind) {
        case TFieldKind::Integer: table_->SetNumber(row, index_, Wrap32(value)); break;
        case TFieldKind::LargeInt: table_->SetNumber(row, index_, value); break;
        case TFieldKind::Boolean: table_->SetNumber(row, index_, value != 0); break;
        case TFieldKind::Text: {
            // The longest 64-bit value, with its minus sign, takes 20 characters.
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
            const std::string_view text(digits, static_cast<size_t>(end - digits));
            table_->SetText(row, index_, CutText(text, def.Size));
            break;
        }
    }
    table_->TouchField(index_);
}

void TField::SetText(std::string_view value) {
    const TFieldDef& def = Def();
    switch (def.Kind) {
        case TFieldKind::Integer:
        // Parsing comes before the row is touched, so a bad value raises and leaves the field as
        // it was.
        case TFieldKind::LargeInt: SetLargeInt(ParseInteger(CutText(value, 64), def.Name)); return;
        case TFieldKind::Boolean: SetBoolean(ParseBoolean(CutText(value, 64), def.Name)); return;
        case TFieldKind::Text: break;
    }
    table_->SetText(table_->EditableRow(), index_, CutText(value, def.Size));
    table_->TouchField(index_);
}

void TField::SetBoolean(bool value) {
    // SetText handles text fields itself and sends just boolean fields back here, so the two do
    // not call each other endlessly.
    if (Def().Kind == TFieldKind::Text) {
        SetText(value ? "True" : "False");
        return;
    }
    SetLargeInt(value ? 1 : 0);
}

// ---------------------------------------------------------------------------

namespace {

constexpr size_t kCreationOffset = 0;
constexpr size_t kWrittenOffset = 4;
constexpr size_t kFirstFieldOffset = 8;

uint32_t LoadU32(const uint8_t* at) {
    // memcpy reads the value from raw bytes without breaking alignment or aliasing rules.
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void StoreU32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }

}  // namespace

TRecordTable::TRecordTable(std::string name, int capacity, std::vector<TFieldDef> fields)
    : name_(std::move(name)), capacity_(capacity), fields_(std::move(fields)) {
    if (fields_.size() > kMaxFields) throw EDatabaseError("Too many fields in table '" + name_ + "'");
    // 8-byte values first, so that every value lies at a multiple of its size.
    offset_.resize(fields_.size());
    // For EntryTable this gives FPos 8, Pos 16, Name 20, Size 28, String 36 and NewPos 40, ending
    // at 44.
    size_t at = kFirstFieldOffset;
    for (size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].Kind == TFieldKind::LargeInt) offset_[i] = std::exchange(at, at + sizeof(int64_t));
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i].Kind == TFieldKind::LargeInt) continue;
        const size_t size = fields_[i].Kind == TFieldKind::Text ? 2 * sizeof(uint32_t) : sizeof(int32_t);
        offset_[i] = std::exchange(at, at + size);
    }
    // Rounding up to a multiple of 8 (44 becomes 48) keeps the 64-bit values aligned in every
    // following row too.
    rowSize_ = (at + 7) & ~size_t{7};
    pending_.resize(rowSize_);
    // Room for `capacity` records with every text at its longest, taken once:
    // what is never written is never touched, and so costs nothing.
    size_t longestTexts = 0;
    for (const auto& def : fields_)
        if (def.Kind == TFieldKind::Text) longestTexts += static_cast<size_t>(std::max(def.Size, 0));
    const auto records = static_cast<size_t>(std::max(capacity_, 0));
    rows_.reserve(records * rowSize_);
    texts_.reserve(records * longestTexts);
}

TRecordTable::~TRecordTable() = default;

bool TRecordTable::Written(const uint8_t* row, int field) const {
    return (LoadU32(row + kWrittenOffset) & (1u << field)) != 0;
}

int64_t TRecordTable::Number(const uint8_t* row, int field) const {
    const uint8_t* at = row + offset_[static_cast<size_t>(field)];
    // The cast to int32_t restores the sign: stored 0xFFFFFFFF reads as -1, not 4294967295.
    if (fields_[static_cast<size_t>(field)].Kind != TFieldKind::LargeInt) return static_cast<int32_t>(LoadU32(at));
    int64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void TRecordTable::SetNumber(uint8_t* row, int field, int64_t value) const {
    uint8_t* at = row + offset_[static_cast<size_t>(field)];
    if (fields_[static_cast<size_t>(field)].Kind == TFieldKind::LargeInt)
        std::memcpy(at, &value, sizeof value);
    else
        StoreU32(at, static_cast<uint32_t>(value));  // integers come wrapped to 32 bits, booleans as 0 or 1
    // The bit is set even for a value of 0, which is how IsNull tells it from an unwritten field.
    StoreU32(row + kWrittenOffset, LoadU32(row + kWrittenOffset) | (1u << field));
}

std::string_view TRecordTable::Text(const uint8_t* row, int field) const {
    const uint8_t* at = row + offset_[static_cast<size_t>(field)];
    const uint32_t length = LoadU32(at + sizeof(uint32_t));
    // The view holds until texts_ next grows or is cleared.
    return length == 0 ? std::string_view() : std::string_view(texts_.data() + LoadU32(at), length);
}

void TRecordTable::SetText(uint8_t* row, int field, std::string_view cutValue) {
    // Starts are stored in 32 bits, which limits the text block. Rewriting a field appends again
    // and leaves the old bytes in place, so repeated writes count towards this limit until
    // ClearTable.
    if (texts_.size() + cutValue.size() > UINT32_MAX) throw EDatabaseError("Table '" + name_ + "' is full");
    uint8_t* at = row + offset_[static_cast<size_t>(field)];
    StoreU32(at, static_cast<uint32_t>(texts_.size()));
    StoreU32(at + sizeof(uint32_t), static_cast<uint32_t>(cutValue.size()));
    texts_.insert(texts_.end(), cutValue.begin(), cutValue.end());
    StoreU32(row + kWrittenOffset, LoadU32(row + kWrittenOffset) | (1u << field));
}

uint8_t* TRecordTable::EditableRow() {
    // The pending row takes precedence, although current_ still names the record that was current
    // before AddRecord.
    if (hasPending_) return pending_.data();
    if (current_ < 0) throw EDatabaseError("Table '" + name_ + "' has no current record");
    return rows_.data() + static_cast<size_t>(current_) * rowSize_;
}

const uint8_t* TRecordTable::ReadableRow() const {
    if (hasPending_) return pending_.data();
    return current_ < 0 ? nullptr : Row(current_);
}

// A write to a stored record may change a key of the lookup index.
void TRecordTable::TouchField(int field) {
    // The index may list this record under its old value, or need it as the first with the new
    // one. A pending row is not indexed yet, so writing to it leaves the index alone.
    if (!hasPending_ && index_ && index_->Field() == field) index_.reset();
}

std::string_view TRecordTable::FieldText(const uint8_t* row, int field, TTextScratch& scratch) const {
    const auto& def = fields_[static_cast<size_t>(field)];
    if (def.Kind == TFieldKind::Text) return Text(row, field);
    // An unwritten number gives empty text, not "0", so a lookup for "0" skips it. Text fields
    // need no such test, as their zeroed length already reads as empty.
    if (!Written(row, field)) return {};
    if (def.Kind == TFieldKind::Boolean) return Number(row, field) != 0 ? "True" : "False";
    const auto end = std::to_chars(scratch.data(), scratch.data() + scratch.size(), Number(row, field)).ptr;
    return std::string_view(scratch.data(), static_cast<size_t>(end - scratch.data()));
}

void TRecordTable::ClearTable() {
    // clear() keeps the vectors' reserved memory, so refilling the table needs no new allocation
    // up to that size.
    rows_.clear();
    texts_.clear();
    recordTotal_ = 0;
    hasPending_ = false;
    nextCreation_ = 0;
    current_ = -1;
    atEnd_ = true;
    index_.reset();
}

void TRecordTable::AddRecord() {
    FlushPending();
    // Zeroing clears the written mask and text lengths left from the previous record.
    std::fill(pending_.begin(), pending_.end(), uint8_t{0});
    hasPending_ = true;
}

void TRecordTable::SaveRecord() {
    if (!hasPending_) return;
    StoreU32(pending_.data() + kCreationOffset, nextCreation_++);
    rows_.insert(rows_.end(), pending_.begin(), pending_.end());
    hasPending_ = false;
    // Both the place and the total are updated before the index takes the record in, because Add
    // reads the row and may rebuild from the total.
    current_ = recordTotal_++;
    atEnd_ = false;
    if (index_) index_->Add(current_);
}

void TRecordTable::FlushPending() {
    if (hasPending_) SaveRecord();
}

int TRecordTable::FieldIndex(std::string_view name) const {
    for (size_t i = 0; i < fields_.size(); ++i)
        if (SameTextIgnoreCase(fields_[i].Name, name)) return static_cast<int>(i);
    throw EDatabaseError("Field '" + std::string(name) + "' not found in table '" + name_ + "'");
}

// The TField holds just the table and field index, so it follows the current record as it moves.
TField TRecordTable::FieldNamed(std::string_view name) { return TField(*this, FieldIndex(name)); }

void TRecordTable::GoFirst() {
    FlushPending();
    atEnd_ = recordTotal_ == 0;
    current_ = atEnd_ ? -1 : 0;
}

void TRecordTable::GoNext() {
    FlushPending();
    if (current_ >= 0 && current_ + 1 < RecordTotal()) {
        ++current_;
        atEnd_ = false;
    } else {
        // On the last record current_ stays put and just the end flag is set, so loops must test
        // AtEnd, not CurrentIndex.
        atEnd_ = true;
    }
}

void TRecordTable::GoToIndex(int index) {
    FlushPending();
    // The check follows the flush, so a record just being added counts as a valid place, and stays
    // saved even if the index is refused.
    if (index < 0 || index >= RecordTotal()) throw EDatabaseError("Record index out of range in table '" + name_ + "'");
    current_ = index;
    atEnd_ = false;
}

void TRecordTable::SortByField(std::string_view fieldName, bool ignoreCase, bool descending) {
    FlushPending();
    const int field = FieldIndex(fieldName);
    const bool text = fields_[static_cast<size_t>(field)].Kind == TFieldKind::Text;
    const auto total = static_cast<size_t>(recordTotal_);
    auto creation = [&](size_t i) { return LoadU32(Row(static_cast<int>(i)) + kCreationOffset); };

    std::vector<std::string> textKeys;
    if (text) {
        // Keys are folded once per record here rather than in each comparison.
        textKeys.reserve(total);
        for (size_t i = 0; i < total; ++i)
            textKeys.push_back(IndexKey(Text(Row(static_cast<int>(i)), field), ignoreCase));
    }
    std::vector<size_t> order(total);
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        // std::string compares its bytes as unsigned characters.
        int c = 0;
        if (text) {
            c = textKeys[a].compare(textKeys[b]);
        } else {
            const int64_t x = Number(Row(static_cast<int>(a)), field), y = Number(Row(static_cast<int>(b)), field);
            c = x < y ? -1 : (x > y ? 1 : 0);
        }
        if (c != 0) return descending ? c > 0 : c < 0;
        // std::sort does not keep equal elements in order, so the unique creation number settles
        // ties, lowest first in both directions.
        return creation(a) < creation(b);
    });

    std::vector<uint8_t> sorted;
    // Reserving the old capacity keeps the room for later appends, since this vector replaces
    // rows_.
    sorted.reserve(rows_.capacity());
    for (size_t i : order) sorted.insert(sorted.end(), Row(static_cast<int>(i)), Row(static_cast<int>(i)) + rowSize_);
    int newCurrent = current_;
    // order[place] is a record's old place. With order 2, 0, 1 and current record 2, the new
    // current place is 0. Texts stay where they are, since the rows carry their starts along.
    for (size_t place = 0; place < total; ++place)
        if (static_cast<int>(order[place]) == current_) newCurrent = static_cast<int>(place);
    rows_ = std::move(sorted);
    current_ = newCurrent;
    // The index holds record places, which the sort has changed.
    index_.reset();
}

std::string TRecordTable::IndexKey(std::string_view text, bool ignoreCase) const {
    return ignoreCase ? FoldTextCase(text) : std::string(text);
}

const TRecordTable::TIndex& TRecordTable::IndexFor(int field, bool ignoreCase) {
    // One index is kept at a time, so alternating lookups between two fields or case rules
    // rebuilds it each time.
    if (!index_ || !index_->Covers(field, ignoreCase)) index_ = std::make_unique<TIndex>(*this, field, ignoreCase);
    return *index_;
}

bool TRecordTable::FindRecord(std::string_view fieldName, std::string_view value, bool ignoreCase) {
    FlushPending();
    // Resolved before the empty-table test, so an unknown field name raises even when there are no
    // records.
    const int field = FieldIndex(fieldName);
    if (recordTotal_ == 0) return false;
    auto matches = [&](std::string_view text) {
        return ignoreCase ? SameTextIgnoreCase(text, value) : text == value;
    };
    TTextScratch scratch;
    // Checking the current record first lets it win over an earlier duplicate, and avoids building
    // an index.
    if (current_ >= 0 && matches(FieldText(Row(current_), field, scratch))) return true;

    const int found = IndexFor(field, ignoreCase).First(value);
    if (found < 0) return false;
    current_ = found;
    atEnd_ = false;
    return true;
}

}  // namespace gta3
