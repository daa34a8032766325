// Discovery's run of plain fields: many lines of fields taken in one scan,
// as the field-by-field reader would take them. Private to the reader
// (reader.cpp's skipPastField).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/run_error.h"
#include "textio/fields_across_lines.h"
#include "textio/open_file.h"

namespace textio::reading {

// How far readPlainFields took the text.
enum class PlainFields { readOn, textEnded, keywordRead };

// Reads plain fields from the unread byte on, the first byte of a field,
// as nextField would read them one by one: fields that are not quoted,
// hold no lone LF and cannot equal `keyword`, whose first two letters,
// lower-cased, are `first` and `second` (see scan::plainRun). The requests
// are those nextField makes: a block is read when the field being read
// goes on after the valid bytes. A field where that is no longer so is
// read in place when it lies in the window, and the fields after it are
// taken as by a new call; otherwise the run stops at that field, read up to
// its first byte, and sets `retryFrom` to the offset after the byte that
// made it stop, before which no new run begins. What a person is told of a
// failure names the last field read, as when each is read alone. A quoted
// field read in place that holds a CR is told to `acrossLines`, when given.
PlainFields readPlainFields(OpenFile& file, uint8_t first, uint8_t second, std::string_view keyword,
                            uint64_t& retryFrom, FieldsAcrossLines* acrossLines,
                            const base::Caller& caller);

}  // namespace textio::reading
