// In-memory record tables: an ordered list of records whose fields are
// defined by name and kind when the table is made.
//
// Field kinds:
//   Integer   signed 32-bit
//   LargeInt  signed 64-bit (file positions, which may lie beyond 2 GiB)
//   Text      single-byte text of at most Size characters (a Size below 0
//             counts as 0); a longer value is cut to Size, and every value
//             is cut at its first NUL
//   Boolean
// A field never written in a record is empty: 0, empty text or false.
//
// Every appended record gets a creation number (a per-table counter that
// restarts when the table is emptied); it orders records whose sort keys are
// equal. Lookups by value use a hash index behind the scenes, but give
// exactly the answers of a scan from the first record.
//
// The records are rows of one fixed layout, held one after another in one
// block of memory (offsets within a row):
//   0  4  uint32 creation number
//   4  4  uint32 written fields (bit i: field i has been written)
//   8     per large integer field, in field order: int64
//         then per other field, in field order: an integer or boolean as
//         int32; a text as uint32 start and uint32 length of its bytes in
//         one block of text that only grows until the table is emptied
// so appending a record takes no allocation of its own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Exception.h"

namespace gta3 {

// Misuse of a table: an unknown field name, no current record, a value that
// does not convert to the field's kind.
GTA3_DECLARE_EXCEPTION(EDatabaseError, Exception);

enum class TFieldKind { Integer, LargeInt, Text, Boolean };

struct TFieldDef {
    std::string Name;
    TFieldKind Kind = TFieldKind::Integer;
    int Size = 0;  // text fields only
};

class TRecordTable;

// One field of the table's current record (or of the record being added).
class TField {
public:
    TField(TRecordTable& table, int index) : table_(&table), index_(index) {}

    int32_t AsInteger() const;
    int64_t AsLargeInt() const;
    std::string AsText() const;
    bool AsBoolean() const;
    bool IsNull() const;

    // An integer written to a text field is stored as its decimal text; a
    // 64-bit value written to a 32-bit field wraps.
    void SetInteger(int32_t value) { SetLargeInt(value); }
    void SetLargeInt(int64_t value);
    void SetText(std::string_view value);
    void SetBoolean(bool value);

    const TFieldDef& Def() const;

private:
    TRecordTable* table_;
    int index_;
};

class TRecordTable {
public:
    // Makes the table with room for `capacity` records (no limit: it grows
    // beyond) and its fields in the order given; the table is open and empty.
    TRecordTable(std::string name, int capacity, std::vector<TFieldDef> fields);
    ~TRecordTable();
    TRecordTable(const TRecordTable&) = delete;
    TRecordTable& operator=(const TRecordTable&) = delete;

    const std::string& Name() const { return name_; }
    int Capacity() const { return capacity_; }
    const std::vector<TFieldDef>& Fields() const { return fields_; }

    void ClearTable();
    // Begins a new record at the end; its fields are written through
    // FieldNamed until SaveRecord stores it and makes it current.
    void AddRecord();
    void SaveRecord();

    // Names match ignoring case; an unknown name raises EDatabaseError.
    TField FieldNamed(std::string_view name);
    int FieldIndex(std::string_view name) const;
    TField FieldAt(int index) { return TField(*this, index); }

    void GoFirst();
    void GoNext();
    bool AtEnd() const { return atEnd_; }
    int RecordTotal() const { return recordTotal_; }
    // 0-based place of the current record, -1 when there is none.
    int CurrentIndex() const { return current_; }
    // Makes the record at 0-based place `index` current.
    void GoToIndex(int index);

    // Reorders the records by one field. Equal keys (ignoring case if asked)
    // keep creation order, lowest first, also when descending. The record
    // current before is current after.
    void SortByField(std::string_view fieldName, bool ignoreCase, bool descending);

    // Finds a record whose field text equals `value` as a whole (ignoring
    // case under the Latin-1 fold if asked). The current record wins if it
    // matches; else the first match from the start becomes current. No match:
    // false, and the current record stays.
    bool FindRecord(std::string_view fieldName, std::string_view value, bool ignoreCase);

private:
    friend class TField;

    // Room for a number's decimal text (or "True"/"False").
    using TTextScratch = std::array<char, 24>;

    // Which records hold each value of one field (defined in the .cpp).
    class TIndex;

    uint8_t* EditableRow();
    const uint8_t* ReadableRow() const;
    const uint8_t* Row(int index) const { return rows_.data() + static_cast<size_t>(index) * rowSize_; }
    void FlushPending();
    void TouchField(int field);
    bool Written(const uint8_t* row, int field) const;
    int64_t Number(const uint8_t* row, int field) const;
    void SetNumber(uint8_t* row, int field, int64_t value) const;
    std::string_view Text(const uint8_t* row, int field) const;
    void SetText(uint8_t* row, int field, std::string_view cutValue);
    // The field as text: a text field's own bytes, else written into `scratch`.
    std::string_view FieldText(const uint8_t* row, int field, TTextScratch& scratch) const;
    std::string IndexKey(std::string_view text, bool ignoreCase) const;
    const TIndex& IndexFor(int field, bool ignoreCase);

    std::string name_;
    int capacity_;
    std::vector<TFieldDef> fields_;
    std::vector<size_t> offset_;  // field -> its place in a row
    size_t rowSize_ = 0;

    std::vector<uint8_t> rows_;
    std::vector<char> texts_;  // the text fields' bytes, as they were written
    std::vector<uint8_t> pending_;  // the record being added, if hasPending_
    bool hasPending_ = false;
    int recordTotal_ = 0;
    uint32_t nextCreation_ = 0;
    int current_ = -1;
    bool atEnd_ = true;
    std::unique_ptr<TIndex> index_;
};

}  // namespace gta3
