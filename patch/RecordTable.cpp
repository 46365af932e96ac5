/*
 * Holds typed records in memory, with one current record and at most one new record still being
 * filled. Fields read and write the pending record while there is one, otherwise the current one.
 * Adding, moving, sorting and searching first save the pending record, which then becomes current;
 * clearing the table discards it. Searches build a hashed index over one field, which is extended
 * by saves and dropped by sorting, clearing or a write to that field of a stored record.
 */
#include "RecordTable.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <numeric>

#include "TextCompare.h"

namespace gta3 {

namespace {

// Each field owns one bit of a record's Written mask, tested with `1u << index`, so a 33rd field
// would have no bit.
constexpr int kMaxFields = 32;

// Keeps the low 32 bits: 4294967295 becomes -1.
int32_t Wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// Empty text counts as 0. The whole text must be a number that fits 64 bits: "12a" throws because
// parsing stops before the end.
int64_t ParseInteger(std::string_view text, const std::string& fieldName) {
    if (text.empty()) return 0;
    int64_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars accepts a minus sign but no plus sign, so a leading plus is stepped over.
    const auto [ptr, error] = std::from_chars(text.data() + (text[0] == '+' ? 1 : 0), end, value);
    if (error != std::errc() || ptr != end)
        throw EDatabaseError("'" + std::string(text) + "' is not a valid integer value for field '" +
                             fieldName + "'");
    return value;
}

bool ParseBoolean(std::string_view text, const std::string& fieldName) {
    if (text.empty() || SameTextIgnoreCase(text, "False")) return false;
    if (SameTextIgnoreCase(text, "True")) return true;
    throw EDatabaseError("'" + std::string(text) + "' is not a valid boolean value for field '" +
                         fieldName + "'");
}

// A text value as a text field of `size` keeps it: cut at the first NUL, then to `size`.
std::string CutText(std::string_view value, int size) {
    const size_t nul = value.find('\0');
    if (nul != std::string_view::npos) value = value.substr(0, nul);
    return std::string(value.substr(0, std::min(value.size(), static_cast<size_t>(size))));
}

}  // namespace

// ---------------------------------------------------------------------------

const TFieldDef& TField::Def() const { return table_->fields_[static_cast<size_t>(index_)]; }

// Null means never written, not zero: a field set to 0 or "" has its bit set and is not null. With
// no record to read, every field is null.
bool TField::IsNull() const {
    const auto* record = table_->Readable();
    return record == nullptr || (record->Written & (1u << index_)) == 0;
}

// An unwritten number reads as 0, the value NewRecord gave it. A text field is parsed on each
// call, so this can throw for text that is no integer.
int64_t TField::AsLargeInt() const {
    const auto* record = table_->Readable();
    if (record == nullptr) return 0;
    const int slot = table_->slot_[static_cast<size_t>(index_)];
    if (Def().Kind == TFieldKind::Text) return ParseInteger(record->Texts[static_cast<size_t>(slot)], Def().Name);
    return record->Numbers[static_cast<size_t>(slot)];
}

int32_t TField::AsInteger() const { return Wrap32(AsLargeInt()); }

std::string TField::AsText() const {
    const auto* record = table_->Readable();
    return record == nullptr ? std::string() : table_->FieldText(*record, index_);
}

bool TField::AsBoolean() const {
    const auto* record = table_->Readable();
    if (record == nullptr) return false;
    const int slot = table_->slot_[static_cast<size_t>(index_)];
    if (Def().Kind == TFieldKind::Text) return ParseBoolean(record->Texts[static_cast<size_t>(slot)], Def().Name);
    return record->Numbers[static_cast<size_t>(slot)] != 0;
}

// The value is converted to the field's own kind: an Integer wraps to 32 bits, a Boolean keeps
// only zero or non-zero, and a Text of size 3 given 12345 keeps "123".
void TField::SetLargeInt(int64_t value) {
    const TFieldDef& def = Def();
    auto& record = table_->Editable();
    const auto slot = static_cast<size_t>(table_->slot_[static_cast<size_t>(index_)]);
    switch (def.Kind) {
        case TFieldKind::Integer: record.Numbers[slot] = Wrap32(value); break;
        case TFieldKind::LargeInt: record.Numbers[slot] = value; break;
        case TFieldKind::Boolean: record.Numbers[slot] = value != 0; break;
        case TFieldKind::Text: record.Texts[slot] = CutText(std::to_string(value), def.Size); break;
    }
    record.Written |= 1u << index_;
    table_->TouchField(index_);
}

// Numeric and Boolean fields parse the text and hand over to the setter of their kind, which marks
// the field written. Text that doesn't parse throws before the record is changed.
void TField::SetText(std::string_view value) {
    const TFieldDef& def = Def();
    switch (def.Kind) {
        case TFieldKind::Integer:
        case TFieldKind::LargeInt: SetLargeInt(ParseInteger(CutText(value, 64), def.Name)); return;
        case TFieldKind::Boolean: SetBoolean(ParseBoolean(CutText(value, 64), def.Name)); return;
        case TFieldKind::Text: break;
    }
    auto& record = table_->Editable();
    record.Texts[static_cast<size_t>(table_->slot_[static_cast<size_t>(index_)])] = CutText(value, def.Size);
    record.Written |= 1u << index_;
    table_->TouchField(index_);
}

void TField::SetBoolean(bool value) {
    if (Def().Kind == TFieldKind::Text) {
        SetText(value ? "True" : "False");
        return;
    }
    SetLargeInt(value ? 1 : 0);
}

// ---------------------------------------------------------------------------

TRecordTable::TRecordTable(std::string name, int capacity, std::vector<TFieldDef> fields)
    : name_(std::move(name)), capacity_(capacity), fields_(std::move(fields)) {
    // Checked on the members because the parameters have been moved from by now.
    if (fields_.size() > kMaxFields) throw EDatabaseError("Too many fields in table '" + name_ + "'");
    int numbers = 0, texts = 0;
    // Numbers and texts are kept in separate arrays, each counted from 0: fields Text, Integer,
    // Text get slots 0, 0, 1.
    for (const auto& def : fields_) slot_.push_back(def.Kind == TFieldKind::Text ? texts++ : numbers++);
    records_.reserve(static_cast<size_t>(std::max(capacity_, 0)));
}

TRecordTable::~TRecordTable() = default;

// Must append in field order, as the constructor did when numbering the slots, or slot_ would
// point at the wrong values.
TRecordTable::TRecord TRecordTable::NewRecord() const {
    TRecord record;
    for (const auto& def : fields_) {
        if (def.Kind == TFieldKind::Text)
            record.Texts.emplace_back();
        else
            record.Numbers.push_back(0);
    }
    return record;
}

// The reference is good only until the records move, as a save or a sort may do.
TRecordTable::TRecord& TRecordTable::Editable() {
    if (pending_) return *pending_;
    if (current_ < 0) throw EDatabaseError("Table '" + name_ + "' has no current record");
    return records_[static_cast<size_t>(current_)];
}

const TRecordTable::TRecord* TRecordTable::Readable() const {
    if (pending_) return pending_.get();
    return current_ < 0 ? nullptr : &records_[static_cast<size_t>(current_)];
}

// A write to a stored record may change a key of the lookup index.
void TRecordTable::TouchField(int field) {
    // A pending record isn't in the index yet; SaveRecord enters it with its final values, so
    // writing to it costs no rebuild.
    if (!pending_ && index_ && index_->Field == field) index_.reset();
}

// An unwritten number or Boolean gives "" rather than "0" or "False", so a search for "0" doesn't
// find records where the field was never set.
std::string TRecordTable::FieldText(const TRecord& record, int field) const {
    const auto& def = fields_[static_cast<size_t>(field)];
    const auto slot = static_cast<size_t>(slot_[static_cast<size_t>(field)]);
    if (def.Kind == TFieldKind::Text) return record.Texts[slot];
    if ((record.Written & (1u << field)) == 0) return {};
    if (def.Kind == TFieldKind::Boolean) return record.Numbers[slot] != 0 ? "True" : "False";
    return std::to_string(record.Numbers[slot]);
}

void TRecordTable::ClearTable() {
    records_.clear();
    pending_.reset();
    nextCreation_ = 0;
    current_ = -1;
    atEnd_ = true;
    index_.reset();
}

void TRecordTable::AddRecord() {
    FlushPending();
    pending_ = std::make_unique<TRecord>(NewRecord());
}

void TRecordTable::SaveRecord() {
    if (!pending_) return;
    // Numbered in order of saving; sorting uses this to break ties and to find the current record
    // again.
    pending_->Creation = nextCreation_++;
    records_.push_back(std::move(*pending_));
    pending_.reset();
    current_ = RecordTotal() - 1;
    atEnd_ = false;
    if (index_) {
        const auto& record = records_.back();
        // The new position is the highest so far, so each key's list stays ascending, as
        // FindRecord relies on.
        index_->Positions[IndexKey(FieldText(record, index_->Field), index_->IgnoreCase)].push_back(current_);
    }
}

void TRecordTable::FlushPending() {
    if (pending_) SaveRecord();
}

int TRecordTable::FieldIndex(std::string_view name) const {
    for (size_t i = 0; i < fields_.size(); ++i)
        if (SameTextIgnoreCase(fields_[i].Name, name)) return static_cast<int>(i);
    throw EDatabaseError("Field '" + std::string(name) + "' not found in table '" + name_ + "'");
}

TField TRecordTable::FieldNamed(std::string_view name) { return TField(*this, FieldIndex(name)); }

void TRecordTable::GoFirst() {
    FlushPending();
    atEnd_ = records_.empty();
    current_ = atEnd_ ? -1 : 0;
}

// On the last record the position stays there and only the end flag is set, so fields still read
// that record.
void TRecordTable::GoNext() {
    FlushPending();
    if (current_ >= 0 && current_ + 1 < RecordTotal()) {
        ++current_;
        atEnd_ = false;
    } else {
        atEnd_ = true;
    }
}

void TRecordTable::GoToIndex(int index) {
    // Comes before the range check, so that a record just added counts as a valid index.
    FlushPending();
    if (index < 0 || index >= RecordTotal()) throw EDatabaseError("Record index out of range in table '" + name_ + "'");
    current_ = index;
    atEnd_ = false;
}

void TRecordTable::SortByField(std::string_view fieldName, bool ignoreCase, bool descending) {
    FlushPending();
    const int field = FieldIndex(fieldName);
    const auto& def = fields_[static_cast<size_t>(field)];
    const auto slot = static_cast<size_t>(slot_[static_cast<size_t>(field)]);
    const bool text = def.Kind == TFieldKind::Text;

    // Folded once per record rather than in every comparison.
    std::vector<std::string> textKeys;
    if (text) {
        textKeys.reserve(records_.size());
        for (const auto& record : records_) textKeys.push_back(IndexKey(record.Texts[slot], ignoreCase));
    }
    // Sorts positions, not records, because the comparison looks up textKeys and records_ by their
    // original positions.
    std::vector<size_t> order(records_.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        // std::string compares its bytes as unsigned characters.
        int c = 0;
        if (text) {
            c = textKeys[a].compare(textKeys[b]);
        } else {
            const int64_t x = records_[a].Numbers[slot], y = records_[b].Numbers[slot];
            c = x < y ? -1 : (x > y ? 1 : 0);
        }
        if (c != 0) return descending ? c > 0 : c < 0;
        // std::sort isn't stable, so equal keys fall back to saving order, which stays ascending
        // even in a descending sort.
        return records_[a].Creation < records_[b].Creation;
    });

    const bool hadCurrent = current_ >= 0;
    // Positions change below, so the current record is remembered by its creation number.
    const uint32_t currentCreation = hadCurrent ? records_[static_cast<size_t>(current_)].Creation : 0;
    std::vector<TRecord> sorted;
    // Keeps the room reserved earlier, which the replaced vector would otherwise take with it.
    sorted.reserve(std::max(records_.capacity(), records_.size()));
    for (size_t i : order) sorted.push_back(std::move(records_[i]));
    records_ = std::move(sorted);
    index_.reset();
    if (hadCurrent)
        for (size_t i = 0; i < records_.size(); ++i)
            if (records_[i].Creation == currentCreation) current_ = static_cast<int>(i);
}

std::string TRecordTable::IndexKey(std::string_view text, bool ignoreCase) const {
    return ignoreCase ? FoldTextCase(text) : std::string(text);
}

// Only one index is held: asking for another field or case rule replaces it, and a reference
// returned earlier is then dead.
const TRecordTable::TIndex& TRecordTable::IndexFor(int field, bool ignoreCase) {
    if (index_ && index_->Field == field && index_->IgnoreCase == ignoreCase) return *index_;
    auto index = std::make_unique<TIndex>();
    index->Field = field;
    index->IgnoreCase = ignoreCase;
    index->Positions.reserve(records_.size());
    for (size_t i = 0; i < records_.size(); ++i)
        index->Positions[IndexKey(FieldText(records_[i], field), ignoreCase)].push_back(static_cast<int>(i));
    index_ = std::move(index);
    return *index_;
}

// When nothing matches, the current record stays as it was after the pending one was saved.
bool TRecordTable::FindRecord(std::string_view fieldName, std::string_view value, bool ignoreCase) {
    FlushPending();
    const int field = FieldIndex(fieldName);
    if (records_.empty()) return false;
    auto matches = [&](const std::string& text) {
        return ignoreCase ? SameTextIgnoreCase(text, value) : text == value;
    };
    // The current record wins over earlier matches: with matches at 2 and 5, a table standing on 5
    // stays there, while from elsewhere the search lands on 2. It also spares building the index.
    if (current_ >= 0 && matches(FieldText(records_[static_cast<size_t>(current_)], field))) return true;

    const TIndex& index = IndexFor(field, ignoreCase);
    const auto found = index.Positions.find(IndexKey(value, ignoreCase));
    if (found == index.Positions.end() || found->second.empty()) return false;
    current_ = found->second.front();
    atEnd_ = false;
    return true;
}

}  // namespace gta3
