/*
 * Runs one SQL statement inside a transaction, with parameters going in and rows coming out as
 * Value variants. SetSQL cuts the placeholders down to plain "?", Prepare has the server describe
 * parameters and fields as Column entries, and Execute packs the parameters into inBuf_ and starts
 * the statement. Each fetched row lands in outBuf_, is decoded into row_ by FetchRow, and is read
 * from there by Field and the As... methods. The text must be set and the transaction active
 * before Execute; a prepared statement is kept and run again until the text changes. The free
 * conversion functions at the end serve both directions.
 */
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/firebird/FirebirdInternal.h"

using namespace Firebird;

namespace benthora::fb {

// Describes one parameter or output field. offset and nullOffset are byte positions in the message
// buffer, where the value and its 16-bit null indicator lie.
struct Query::Column {
  std::string name;
  unsigned type = 0;  // SQL_* without the nullable bit
  int scale = 0;
  unsigned length = 0;
  unsigned subType = 0;
  unsigned offset = 0;
  unsigned nullOffset = 0;
};

namespace {

// "?P12" -> "?" outside quotes and comments; counts the parameters.
std::string ReducePlaceholders(const std::string& sql, int& count) {
  std::string out;
  out.reserve(sql.size());
  count = 0;
  char quote = 0;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    // A doubled quote inside a literal needs no case of its own: the first closes the literal and
    // the second opens it again, with nothing between them to misread.
    if (quote) {
      out += c;
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      out += c;
      continue;
    }
    // Comments are copied whole, so a "?" or an apostrophe in them is neither counted nor taken
    // for a quote. i stops one short of the end because the loop adds one.
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      const size_t end = sql.find('\n', i);
      const size_t stop = end == std::string::npos ? sql.size() : end;
      out.append(sql, i, stop - i);
      i = stop - 1;
      continue;
    }
    if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? sql.size() : end + 2;
      out.append(sql, i, stop - i);
      i = stop - 1;
      continue;
    }
    out += c;
    if (c == '?') {
      // A numbered placeholder must carry its own zero-based position, since the server only knows
      // the order of the "?" marks. "?P0, ?P1" passes; "?P0, ?P0" throws, as the second finds
      // count at 1. A plain "?" simply takes the next position.
      if (i + 2 < sql.size() && (sql[i + 1] == 'P' || sql[i + 1] == 'p') &&
          std::isdigit(static_cast<unsigned char>(sql[i + 2]))) {
        size_t j = i + 2;
        int n = 0;
        while (j < sql.size() && std::isdigit(static_cast<unsigned char>(sql[j])))
          n = n * 10 + (sql[j++] - '0');
        if (n != count)
          throw Error("Parameter ?P" + std::to_string(n) + " is out of order in: " + sql);
        i = j - 1;
      }
      ++count;
    }
  }
  return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// Gives 1 for zero or a negative n. Callers pass -scale: a NUMERIC column with scale -2 holds its
// value times 100.
int64_t Pow10(int n) {
  int64_t r = 1;
  while (n-- > 0) r *= 10;
  return r;
}

// Reads the layout of a message, input or output alike, into Column entries; StoreParams and
// FetchRow then work from these without asking the server again.
std::vector<Query::Column> Describe(IMessageMetadata* meta) {
  Status st;
  std::vector<Query::Column> cols;
  try {
    const unsigned n = meta->getCount(&st.wrapper);
    cols.resize(n);
    for (unsigned i = 0; i < n; ++i) {
      auto& c = cols[i];
      const char* alias = meta->getAlias(&st.wrapper, i);
      // The alias wins over the column's own name, so "select count(*) as n" is found as "n".
      c.name = alias && *alias ? alias : meta->getField(&st.wrapper, i);
      // The lowest bit of a Firebird type code only says that the column may be null. With it
      // masked off, the switches can compare against the plain SQL_* codes.
      c.type = meta->getType(&st.wrapper, i) & ~1u;
      c.scale = meta->getScale(&st.wrapper, i);
      c.length = meta->getLength(&st.wrapper, i);
      c.subType = static_cast<unsigned>(meta->getSubType(&st.wrapper, i));
      c.offset = meta->getOffset(&st.wrapper, i);
      c.nullOffset = meta->getNullOffset(&st.wrapper, i);
    }
  } catch (const FbException& e) {
    Rethrow(e);
  }
  return cols;
}

std::string Describe(int index) { return "parameter " + std::to_string(index); }

// Writes v in the width of the column. v is already scaled, so the range check is on the stored
// number: 400 for a SMALLINT with scale -2 arrives as 40000 and throws. Types other than SMALLINT
// and INTEGER take all eight bytes.
void StoreInteger(unsigned char* p, const Query::Column& c, int64_t v, int index) {
  switch (c.type) {
    case SQL_SHORT:
      if (v < std::numeric_limits<int16_t>::min() || v > std::numeric_limits<int16_t>::max())
        throw Error("The value " + std::to_string(v) + " of " + Describe(index) +
                    " does not fit a SMALLINT");
      {
        const int16_t x = static_cast<int16_t>(v);
        std::memcpy(p, &x, sizeof x);
      }
      return;
    case SQL_LONG:
      if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw Error("The value " + std::to_string(v) + " of " + Describe(index) +
                    " does not fit an INTEGER");
      {
        const int32_t x = static_cast<int32_t>(v);
        std::memcpy(p, &x, sizeof x);
      }
      return;
    default:
      std::memcpy(p, &v, sizeof v);
  }
}

}  // namespace

// ------------------------------------------------------------------------------------- Query

Query::Query(Transaction& tr, std::string name)
    : tr_(tr), name_(std::move(name)), status_(std::make_unique<Status>()) {
  // The transaction knows its queries from here until the destructor. It is held by reference and
  // must outlive the query.
  tr_.Register(this);
}

Query::~Query() {
  ReleaseStatement();
  tr_.Unregister(this);
}

// Takes the query back to its unprepared state but leaves text and parameters alone. The cursor
// goes first, as it belongs to the statement.
void Query::ReleaseStatement() {
  Close();
  if (inMeta_) inMeta_->release();
  if (outMeta_) outMeta_->release();
  inMeta_ = outMeta_ = nullptr;
  if (stmt_) {
    try {
      Status st;
      // A successful free also gives up the interface, so release is called only where free has
      // thrown.
      stmt_->free(&st.wrapper);
    } catch (...) {
      stmt_->release();
    }
  }
  stmt_ = nullptr;
  in_.clear();
  out_.clear();
}

void Query::SetSQL(std::string text) {
  // Setting the same text again keeps the prepared statement and the parameter values, and only
  // closes the cursor. That makes repeated runs of one statement cheap.
  if (text == sql_ && stmt_) {
    Close();
    return;
  }
  ReleaseStatement();
  int count = 0;
  prepared_sql_ = ReducePlaceholders(text, count);
  paramsInText_ = count;
  sql_ = std::move(text);
  // New text starts with all its parameters NULL; values of the former statement do not carry
  // over.
  params_.assign(static_cast<size_t>(count), Value{});
}

void Query::Prepare() {
  // Execute calls this on each run; a statement already prepared is used as it is.
  if (stmt_) return;
  if (sql_.empty()) throw Error("Query " + name_ + " has no statement text");
  IAttachment* att = tr_.Database().Raw();
  if (!att) throw Error("The database is not connected");
  if (!tr_.Active()) throw Error("Transaction " + tr_.Name() + " is not active");
  Status st;
  try {
    // The length 0 tells the server that the text ends at its null character, and 3 is the SQL
    // dialect. Prefetching the metadata saves a round trip for each of the calls below.
    stmt_ = att->prepare(&st.wrapper, tr_.Raw(), 0, prepared_sql_.c_str(), 3,
                         IStatement::PREPARE_PREFETCH_METADATA);
    stmtType_ = stmt_->getType(&st.wrapper);
    inMeta_ = stmt_->getInputMetadata(&st.wrapper);
    outMeta_ = stmt_->getOutputMetadata(&st.wrapper);
    in_ = Describe(inMeta_);
    out_ = Describe(outMeta_);
    inBuf_.assign(inMeta_->getMessageLength(&st.wrapper), 0);
    outBuf_.assign(outMeta_->getMessageLength(&st.wrapper), 0);
  } catch (const FbException& e) {
    ReleaseStatement();
    Rethrow(e);
  }
  // Grows the list only, so values set before preparing stay in place and added ones are NULL.
  if (params_.size() < in_.size()) params_.resize(in_.size());
}

// Prepares if it can, to give the server's count. Without an active transaction the count of
// placeholders found in the text has to do.
int Query::ParamCount() {
  if (!stmt_ && tr_.Active()) Prepare();
  return stmt_ ? static_cast<int>(in_.size()) : paramsInText_;
}

void Query::SetParam(int index, Value v) {
  if (index < 0) throw Error("Negative parameter index");
  // Indexes start at 0. One past the end grows the list, with NULLs in any gap, so values may be
  // set in any order and before Prepare.
  if (static_cast<size_t>(index) >= params_.size()) params_.resize(index + 1);
  params_[index] = std::move(v);
}

// Sets the first values only, and parameters beyond them keep what they had. The overload taking a
// vector replaces the whole list instead.
void Query::SetParams(std::initializer_list<int64_t> values) {
  if (params_.size() < values.size()) params_.resize(values.size());
  size_t i = 0;
  for (const int64_t v : values) params_[i++] = v;
}

void Query::SetParams(std::vector<Value> values) { params_ = std::move(values); }

void Query::ClearParams() { std::fill(params_.begin(), params_.end(), Value{}); }

// Packs params_ into inBuf_ at the offsets the server gave. Missing values count as NULL, and
// surplus ones are ignored because the loop follows in_. A value that does not fit its column
// throws before the statement runs.
void Query::StoreParams() {
  Status st;
  for (size_t i = 0; i < in_.size(); ++i) {
    const Column& c = in_[i];
    unsigned char* p = inBuf_.data() + c.offset;
    int16_t* null = reinterpret_cast<int16_t*>(inBuf_.data() + c.nullOffset);
    const Value& v = i < params_.size() ? params_[i] : Value{};
    const int idx = static_cast<int>(i);
    if (std::holds_alternative<std::monostate>(v)) {
      *null = -1;
      continue;
    }
    *null = 0;
    switch (c.type) {
      case SQL_SHORT:
      case SQL_LONG:
      case SQL_INT64: {
        int64_t x;
        if (const auto* d = std::get_if<double>(&v)) {
          // Rounded rather than cut off: 19.99 times 100 is 1998.9999999999998 in binary, which
          // must be stored as 1999. The limit lies just under the largest int64_t, beyond which
          // the cast would be undefined.
          const double scaled = *d * static_cast<double>(Pow10(-c.scale));
          if (!std::isfinite(scaled) || std::fabs(scaled) > 9.2e18)
            throw Error("The value of " + Describe(idx) + " is not a number in range");
          x = static_cast<int64_t>(std::nearbyint(scaled));
        } else if (const auto* s = std::get_if<std::string>(&v)) {
          // The whole text must be an integer, even for a column with decimals: "12" becomes 1200
          // at scale -2, while "1.5" stops at the point and throws.
          const auto r = std::from_chars(s->data(), s->data() + s->size(), x);
          if (r.ec != std::errc() || r.ptr != s->data() + s->size())
            throw Error("The text \"" + *s + "\" of " + Describe(idx) + " is not an integer");
          x *= Pow10(-c.scale);
        } else if (const auto* n = std::get_if<int64_t>(&v)) {
          x = *n * Pow10(-c.scale);
        } else {
          throw Error("A date cannot be stored in numeric " + Describe(idx));
        }
        StoreInteger(p, c, x, idx);
        break;
      }
      case SQL_FLOAT:
      case SQL_DOUBLE:
      case SQL_D_FLOAT: {
        double d;
        if (const auto* n = std::get_if<int64_t>(&v)) d = static_cast<double>(*n);
        else if (const auto* f = std::get_if<double>(&v)) d = *f;
        else if (const auto* s = std::get_if<std::string>(&v)) {
          const auto r = std::from_chars(s->data(), s->data() + s->size(), d);
          if (r.ec != std::errc() || r.ptr != s->data() + s->size())
            throw Error("The text \"" + *s + "\" of " + Describe(idx) + " is not a number");
        } else {
          throw Error("A date cannot be stored in numeric " + Describe(idx));
        }
        if (c.type == SQL_FLOAT) {
          const float f = static_cast<float>(d);
          std::memcpy(p, &f, sizeof f);
        } else {
          std::memcpy(p, &d, sizeof d);
        }
        break;
      }
      case SQL_TEXT:
      case SQL_VARYING: {
        const std::string s = ToString(v);
        // Lengths are counted in bytes, so text with multibyte characters reaches the limit with
        // fewer characters.
        if (s.size() > c.length)
          throw Error("The text of " + Describe(idx) + " is longer than its column (" +
                      std::to_string(s.size()) + " > " + std::to_string(c.length) + " bytes)");
        if (c.type == SQL_TEXT) {
          // CHAR is of fixed width and is filled with blanks; VARCHAR below has a 16-bit length
          // ahead of its bytes.
          std::memset(p, ' ', c.length);
          std::memcpy(p, s.data(), s.size());
        } else {
          const uint16_t len = static_cast<uint16_t>(s.size());
          std::memcpy(p, &len, sizeof len);
          std::memcpy(p + 2, s.data(), s.size());
        }
        break;
      }
      case SQL_TIMESTAMP:
      case SQL_TYPE_DATE:
      case SQL_TYPE_TIME: {
        const auto* t = std::get_if<Timestamp>(&v);
        if (!t) throw Error("The value of " + Describe(idx) + " is not a date and time");
        IUtil* util = Util();
        const ISC_DATE date = util->encodeDate(t->year, t->month, t->day);
        const ISC_TIME time = util->encodeTime(t->hour, t->minute, t->second, t->fraction);
        if (c.type == SQL_TIMESTAMP) {
          std::memcpy(p, &date, sizeof date);
          std::memcpy(p + sizeof date, &time, sizeof time);
        } else if (c.type == SQL_TYPE_DATE) {
          std::memcpy(p, &date, sizeof date);
        } else {
          std::memcpy(p, &time, sizeof time);
        }
        break;
      }
      case SQL_BOOLEAN: {
        const unsigned char b = ToInteger(v) != 0;
        *p = b;
        break;
      }
      case SQL_BLOB: {
        // The message holds only a blob's id, so the contents are written to the server first, in
        // this transaction. They go in pieces of 32768 bytes, since a segment's length must fit 16
        // bits. Empty text makes an empty blob, not a NULL.
        const std::string s = ToString(v);
        ISC_QUAD id{};
        try {
          IBlob* blob = tr_.Database().Raw()->createBlob(&st.wrapper, tr_.Raw(), &id, 0, nullptr);
          for (size_t off = 0; off < s.size(); off += 32768) {
            const unsigned n = static_cast<unsigned>(std::min<size_t>(32768, s.size() - off));
            blob->putSegment(&st.wrapper, n, s.data() + off);
          }
          blob->close(&st.wrapper);
        } catch (const FbException& e) {
          Rethrow(e);
        }
        std::memcpy(p, &id, sizeof id);
        break;
      }
      default:
        throw Error("The type of " + Describe(idx) + " is not supported");
    }
  }
}

void Query::Execute() {
  if (!tr_.Active()) throw Error("Transaction " + tr_.Name() + " is not active");
  tr_.SendHeldWrites();
  // Asked again because the transaction may no longer be active once the held writes have gone
  // out.
  if (!tr_.Active()) throw Error("Transaction " + tr_.Name() + " is not active");
  Close();
  Prepare();
  StoreParams();
  Status& st = *status_;
  try {
    if (stmtType_ == isc_info_sql_stmt_select || stmtType_ == isc_info_sql_stmt_select_for_upd) {
      cursor_ = stmt_->openCursor(&st.wrapper, tr_.Raw(), inMeta_, inBuf_.data(), outMeta_, 0);
      open_ = true;
      eof_ = false;
      // Moves to the first row at once, so after Execute the query is either on a row or, for an
      // empty result, already at its end.
      Next();
    } else if (!out_.empty()) {
      // EXECUTE PROCEDURE with outputs, or a statement with RETURNING: one row
      stmt_->execute(&st.wrapper, tr_.Raw(), inMeta_, inBuf_.data(), outMeta_, outBuf_.data());
      open_ = true;
      eof_ = false;
      FetchRow();
    } else {
      stmt_->execute(&st.wrapper, tr_.Raw(), inMeta_, inBuf_.data(), nullptr, nullptr);
      row_.clear();
    }
  } catch (const FbException& e) {
    Close();
    Rethrow(e);
  }
}

void Query::Next() {
  if (!open_) throw Error("Query " + name_ + " is not open");
  // Without a cursor the only row was decoded by Execute, and the first Next ends the result.
  if (!cursor_) {  // single-row result
    eof_ = true;
    return;
  }
  Status& st = *status_;
  try {
    if (cursor_->fetchNext(&st.wrapper, outBuf_.data()) == IStatus::RESULT_OK) {
      FetchRow();
    } else {
      eof_ = true;
    }
  } catch (const FbException& e) {
    Rethrow(e);
  }
}

// Decodes outBuf_ into fresh Values, so row_ no longer depends on the buffer that the next fetch
// overwrites. NULL fields stay std::monostate.
void Query::FetchRow() {
  row_.assign(out_.size(), Value{});
  IUtil* util = Util();
  for (size_t i = 0; i < out_.size(); ++i) {
    const Column& c = out_[i];
    const unsigned char* p = outBuf_.data() + c.offset;
    int16_t null;
    std::memcpy(&null, outBuf_.data() + c.nullOffset, sizeof null);
    if (null) continue;
    Value& v = row_[i];
    auto scaled = [&](int64_t x) {
      // Whole-number columns stay exact as int64_t; those with a scale become double: 12345 at
      // scale -2 reads as 123.45.
      if (c.scale == 0) v = x;
      else v = static_cast<double>(x) / static_cast<double>(Pow10(-c.scale));
    };
    switch (c.type) {
      case SQL_SHORT: {
        int16_t x;
        std::memcpy(&x, p, sizeof x);
        scaled(x);
        break;
      }
      case SQL_LONG: {
        int32_t x;
        std::memcpy(&x, p, sizeof x);
        scaled(x);
        break;
      }
      case SQL_INT64: {
        int64_t x;
        std::memcpy(&x, p, sizeof x);
        scaled(x);
        break;
      }
      case SQL_FLOAT: {
        float f;
        std::memcpy(&f, p, sizeof f);
        v = static_cast<double>(f);
        break;
      }
      case SQL_DOUBLE:
      case SQL_D_FLOAT: {
        double d;
        std::memcpy(&d, p, sizeof d);
        v = d;
        break;
      }
      case SQL_TEXT:
        // CHAR values keep their trailing blanks, up to the column's full byte length.
        v = std::string(reinterpret_cast<const char*>(p), c.length);
        break;
      case SQL_VARYING: {
        uint16_t len;
        std::memcpy(&len, p, sizeof len);
        v = std::string(reinterpret_cast<const char*>(p + 2), len);
        break;
      }
      case SQL_BOOLEAN:
        v = static_cast<int64_t>(*p != 0);
        break;
      case SQL_TIMESTAMP:
      case SQL_TYPE_DATE:
      case SQL_TYPE_TIME: {
        Timestamp t;
        ISC_DATE date = 0;
        ISC_TIME time = 0;
        // The part a column lacks stays 0. For a TIME the date therefore decodes to Firebird's day
        // zero, 17 November 1858.
        if (c.type != SQL_TYPE_TIME) std::memcpy(&date, p, sizeof date);
        if (c.type == SQL_TIMESTAMP) std::memcpy(&time, p + sizeof date, sizeof time);
        if (c.type == SQL_TYPE_TIME) std::memcpy(&time, p, sizeof time);
        unsigned y, m, d, hh, mm, ss, frac;
        util->decodeDate(date, &y, &m, &d);
        util->decodeTime(time, &hh, &mm, &ss, &frac);
        t.year = static_cast<int>(y);
        t.month = static_cast<int>(m);
        t.day = static_cast<int>(d);
        t.hour = static_cast<int>(hh);
        t.minute = static_cast<int>(mm);
        t.second = static_cast<int>(ss);
        t.fraction = static_cast<int>(frac);
        v = t;
        break;
      }
      case SQL_BLOB: {
        ISC_QUAD id;
        std::memcpy(&id, p, sizeof id);
        std::string text;
        Status st;
        try {
          IBlob* blob = tr_.Database().Raw()->openBlob(&st.wrapper, tr_.Raw(), &id, 0, nullptr);
          char buf[16384];
          for (;;) {
            unsigned got = 0;
            const int r = blob->getSegment(&st.wrapper, sizeof buf, buf, &got);
            // RESULT_SEGMENT means the buffer was filled before the segment ended. Its bytes
            // count, and the next call brings the rest.
            if (r != IStatus::RESULT_OK && r != IStatus::RESULT_SEGMENT) break;
            text.append(buf, got);
          }
          blob->close(&st.wrapper);
        } catch (const FbException& e) {
          Rethrow(e);
        }
        v = std::move(text);
        break;
      }
      default:
        throw Error("The type of field " + c.name + " is not supported");
    }
  }
}

// Ends the result but keeps the statement prepared, ready for another Execute. As with the
// statement, release is needed only when close has thrown.
void Query::Close() {
  if (cursor_) {
    try {
      Status st;
      cursor_->close(&st.wrapper);
    } catch (...) {
      cursor_->release();
    }
    cursor_ = nullptr;
  }
  open_ = false;
  eof_ = true;
}

std::string Query::FieldName(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= out_.size())
    throw Error("Field index " + std::to_string(index) + " out of range");
  return out_[index].name;
}

int Query::FieldIndex(std::string_view name) const {
  for (size_t i = 0; i < out_.size(); ++i)
    if (EqualNoCase(out_[i].name, name)) return static_cast<int>(i);
  return -1;
}

// The reference points into row_, which the next fetched row replaces, so copy the value to keep
// it longer.
const Value& Query::Field(int index) const {
  if (!open_ || eof_) throw Error("Query " + name_ + " has no current row");
  if (index < 0 || static_cast<size_t>(index) >= row_.size())
    throw Error("Field index " + std::to_string(index) + " out of range");
  return row_[index];
}

const Value& Query::Field(std::string_view name) const {
  const int i = FieldIndex(name);
  if (i < 0) throw Error("Field " + std::string(name) + " not found");
  return Field(i);
}

bool Query::IsNull(int index) const {
  return std::holds_alternative<std::monostate>(Field(index));
}
int64_t Query::AsInteger(int index) const { return ToInteger(Field(index)); }
double Query::AsDouble(int index) const { return ToDouble(Field(index)); }
std::string Query::AsString(int index) const { return ToString(Field(index)); }

// ------------------------------------------------------------------------------ conversions

int64_t ToInteger(const Value& v) {
  // NULL counts as 0, and a double is rounded. Text needs only to begin with a number, so a
  // blank-padded CHAR such as "12   " gives 12.
  if (const auto* n = std::get_if<int64_t>(&v)) return *n;
  if (const auto* d = std::get_if<double>(&v)) {
    if (!std::isfinite(*d) || std::fabs(*d) > 9.2e18) throw Error("The number is out of range");
    return static_cast<int64_t>(std::nearbyint(*d));
  }
  if (const auto* s = std::get_if<std::string>(&v)) {
    int64_t x = 0;
    const auto r = std::from_chars(s->data(), s->data() + s->size(), x);
    if (r.ec != std::errc()) throw Error("The text \"" + *s + "\" is not an integer");
    return x;
  }
  if (std::holds_alternative<std::monostate>(v)) return 0;
  throw Error("A date is not an integer");
}

double ToDouble(const Value& v) {
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* n = std::get_if<int64_t>(&v)) return static_cast<double>(*n);
  if (const auto* s = std::get_if<std::string>(&v)) {
    double x = 0;
    const auto r = std::from_chars(s->data(), s->data() + s->size(), x);
    if (r.ec != std::errc()) throw Error("The text \"" + *s + "\" is not a number");
    return x;
  }
  if (std::holds_alternative<std::monostate>(v)) return 0;
  throw Error("A date is not a number");
}

std::string ToString(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* n = std::get_if<int64_t>(&v)) return std::to_string(*n);
  if (const auto* d = std::get_if<double>(&v)) {
    char buf[64];
    // Writes the shortest text that reads back as the same double, so 0.1 stays "0.1".
    const auto r = std::to_chars(buf, buf + sizeof buf, *d);
    return std::string(buf, r.ptr);
  }
  if (const auto* t = std::get_if<Timestamp>(&v)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t->year, t->month, t->day,
                  t->hour, t->minute, t->second);
    return buf;
  }
  // Only NULL gets here and becomes empty text; use IsNull to tell it from an empty string.
  return {};
}

}  // namespace benthora::fb
