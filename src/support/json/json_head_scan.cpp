#include "support/json/json_head_scan.h"

#include <new>

#include "support/text/hex_digits.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// JSON's white space, which parse_json skips between tokens.
constexpr bool is_json_space(unsigned char b) noexcept { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }

constexpr bool is_digit(unsigned char b) noexcept { return b >= '0' && b <= '9'; }

}  // namespace

void JsonHeadScan::feed(std::string_view piece) {
  if (!rules_.lossy_utf8) check_utf8(piece);
  keep_from_ = 0;
  for (size_t i = 0; i < piece.size() && at_ != At::Failed;) i = step(piece, i);
  keep(piece, piece.size());
}

void JsonHeadScan::finish() {
  keep_from_ = 0;
  if (at_ == At::Number) {
    if (end_number()) end_value({}, 0);
    else at_ = At::Failed;
  }
  at_ = at_ == At::Trail && pending_size_ == 0 && !not_utf8_ && carry_size_ == 0 ? At::Done : At::Failed;
}

size_t JsonHeadScan::step(std::string_view piece, size_t i) {
  auto b = static_cast<unsigned char>(piece[i]);
  switch (at_) {
    case At::String: {
      if (!key_may_match_) {
        // Nothing of this string is kept: on to its end or its next escape.
        while (b != '"' && b != '\\') {
          if (++i == piece.size()) return i;
          b = static_cast<unsigned char>(piece[i]);
        }
      }
      if (b == '"') {
        if (!in_key_) {
          end_value(piece, i + 1);
          return i + 1;
        }
        const std::string_view key(key_, key_size_);
        next_member_ = !key_may_match_ ? kNone : key == rules_.id ? kId : key == rules_.name ? kName : kNone;
        key_may_match_ = false;
        at_ = At::Colon;
      } else if (b == '\\') {
        at_ = At::Escape;
      } else {
        // Control characters stand in a string as they are; bytes that are
        // not UTF-8 read as U+FFFD, a character like any other.
        take_key_char(b);
      }
      return i + 1;
    }
    case At::Escape:
      switch (b) {
        case '"': case '\\': case '/': take_key_char(b); break;
        case 'b': take_key_char('\b'); break;
        case 'f': take_key_char('\f'); break;
        case 'n': take_key_char('\n'); break;
        case 'r': take_key_char('\r'); break;
        case 't': take_key_char('\t'); break;
        case 'u':
          hex_unit_ = 0;
          hex_left_ = 4;
          at_ = At::Hex;
          return i + 1;
        default: at_ = At::Failed; return i + 1;
      }
      at_ = At::String;
      return i + 1;
    case At::Hex: {
      // A surrogate half names U+FFFD, or with its partner a character
      // beyond U+FFFF: either way no ASCII letter of a key. The partner's
      // escape is an escape like any other.
      const int digit = hex_digit_value(b);
      if (digit < 0) {
        at_ = At::Failed;
      } else {
        hex_unit_ = (hex_unit_ << 4) | static_cast<char32_t>(digit);
        if (--hex_left_ == 0) {
          take_key_char(hex_unit_);
          at_ = At::String;
        }
      }
      return i + 1;
    }
    case At::Number: {
      if (is_digit(b)) {
        if (exponent_) {
          ++exp_digits_;
        } else if (point_) {
          ++frac_digits_;
        } else {
          // As parse_json takes an integer: the magnitude may reach 2^127
          // for a negative, 2^127 - 1 else.
          using u128 = unsigned __int128;
          const u128 limit = (u128{1} << 127) - (negative_ ? 0 : 1);
          const unsigned digit = b - '0';
          if (magnitude_ > limit / 10 || (magnitude_ == limit / 10 && digit > limit % 10)) too_large_ = true;
          else magnitude_ = magnitude_ * 10 + digit;
          ++int_digits_;
        }
        sign_allowed_ = false;
        return i + 1;
      }
      if (b == '.' && !point_ && !exponent_) {
        point_ = true;
        return i + 1;
      }
      if ((b == 'e' || b == 'E') && !exponent_) {
        exponent_ = sign_allowed_ = true;
        return i + 1;
      }
      if ((b == '+' || b == '-') && sign_allowed_) {
        sign_allowed_ = false;
        return i + 1;
      }
      // The number ends before this byte, which what follows it takes.
      if (!end_number()) {
        at_ = At::Failed;
        return i;
      }
      end_value(piece, i);
      return i;
    }
    case At::Word:
      if (b != static_cast<unsigned char>(word_[word_at_])) {
        at_ = At::Failed;
      } else if (++word_at_ == word_.size()) {
        end_value(piece, i + 1);
      }
      return i + 1;
    case At::Lead:
    case At::Trail:
      // White space around the value; it begins at the first character
      // that is not white space.
      if (rules_.unicode_space_around && (pending_size_ > 0 || b >= 0x80)) {
        step_outside_text(b);
        return i + 1;
      }
      if (rules_.unicode_space_around ? is_white_space(b) : is_json_space(b)) return i + 1;
      if (at_ == At::Trail) {
        at_ = At::Failed;
        return i + 1;
      }
      at_ = At::Value;
      return i;
    case At::Value:
      if (!is_json_space(b)) begin_value(piece, i);
      return i + 1;
    case At::FirstItem:
      if (is_json_space(b)) return i + 1;
      if (b == ']') {
        --depth_;
        end_value(piece, i + 1);
        return i + 1;
      }
      at_ = At::Value;
      return i;
    case At::FirstKey:
    case At::Key:
      if (is_json_space(b)) return i + 1;
      if (b == '}' && at_ == At::FirstKey) {
        --depth_;
        end_value(piece, i + 1);
      } else if (b == '"') {
        in_key_ = true;
        key_size_ = 0;
        key_may_match_ = depth_ == 1;
        at_ = At::String;
      } else {
        at_ = At::Failed;
      }
      return i + 1;
    case At::Colon:
      if (is_json_space(b)) return i + 1;
      at_ = b == ':' ? At::Value : At::Failed;
      return i + 1;
    case At::AfterValue: {
      if (is_json_space(b)) return i + 1;
      const bool object = objects_[depth_ - 1];
      if (b == ',') {
        at_ = object ? At::Key : At::Value;
      } else if (b == (object ? '}' : ']')) {
        --depth_;
        end_value(piece, i + 1);
      } else {
        at_ = At::Failed;
      }
      return i + 1;
    }
    case At::Done:
    case At::Failed: return piece.size();
  }
  return piece.size();
}

void JsonHeadScan::step_outside_text(unsigned char byte) {
  pending_[pending_size_++] = byte;
  const std::string_view pending(reinterpret_cast<const char*>(pending_), pending_size_);
  const utf8::LossyUnit unit = utf8::lossy_unit(pending, 0);
  if (!unit.valid && unit.length == pending_size_ && pending_[0] >= 0xC2 && pending_[0] <= 0xF4) return;
  size_t end = 0;
  const char32_t c = utf8::decode(pending, end);
  pending_size_ = 0;
  // Not UTF-8 (U+FFFD), or a character that is not white space: neither
  // begins a value nor may follow one.
  if (!unit.valid || unit.length != pending.size() || !is_white_space(c)) at_ = At::Failed;
}

void JsonHeadScan::begin_value(std::string_view piece, size_t i) {
  const auto b = static_cast<unsigned char>(piece[i]);
  if (next_member_ != kNone) {
    const int member = next_member_;
    next_member_ = kNone;
    lost_[member] = false;
    if (member == kName && b != '"') {
      kept_[kName].reset();  // not a text: the name is none
    } else {
      if (kept_[member]) kept_[member]->clear();
      else kept_[member].emplace();
      keeping_ = member;
      keep_from_ = i;
    }
  }
  switch (b) {
    case '"':
      in_key_ = false;
      key_may_match_ = false;
      at_ = At::String;
      return;
    case '[':
    case '{':
      if (depth_ + 1 > kJsonMaxDepth) {
        at_ = At::Failed;
        return;
      }
      objects_[depth_++] = b == '{';
      at_ = b == '{' ? At::FirstKey : At::FirstItem;
      return;
    case 't': word_ = "true"; break;
    case 'f': word_ = "false"; break;
    case 'n': word_ = "null"; break;
    default:
      if (b != '-' && !is_digit(b)) {
        at_ = At::Failed;  // NaN and Infinity too: no JSON
        return;
      }
      negative_ = b == '-';
      point_ = exponent_ = sign_allowed_ = too_large_ = false;
      int_digits_ = frac_digits_ = exp_digits_ = 0;
      magnitude_ = 0;
      at_ = At::Number;
      if (is_digit(b)) (void)step(piece, i);
      return;
  }
  word_at_ = 1;
  at_ = At::Word;
}

void JsonHeadScan::end_value(std::string_view piece, size_t end) {
  if (keeping_ != kNone && depth_ == 1) {
    keep(piece, end);
    keeping_ = kNone;
  }
  at_ = depth_ == 0 ? At::Trail : At::AfterValue;
}

// Whether the number read is one parse_json takes: with a point or an
// exponent a float with a digit in its mantissa and one in its exponent
// (any magnitude: too large reads as an infinity); else an integer of at
// most 128 bits.
bool JsonHeadScan::end_number() {
  if (point_ || exponent_) return int_digits_ + frac_digits_ > 0 && (!exponent_ || exp_digits_ > 0);
  return int_digits_ > 0 && !too_large_;
}

void JsonHeadScan::take_key_char(char32_t c) noexcept {
  if (!key_may_match_) return;
  if (c >= 0x80 || key_size_ == sizeof key_) {
    key_may_match_ = false;
    return;
  }
  key_[key_size_++] = static_cast<char>(c);
}

void JsonHeadScan::check_utf8(std::string_view piece) {
  if (not_utf8_) return;
  size_t i = 0;
  if (carry_size_ > 0) {
    const size_t length = utf8::sequence_length(static_cast<unsigned char>(carry_[0]));
    while (carry_size_ < length && i < piece.size()) carry_[carry_size_++] = piece[i++];
    if (carry_size_ < length) return;
    if (!utf8::is_valid(std::string_view(carry_, carry_size_))) {
      not_utf8_ = true;
      return;
    }
    carry_size_ = 0;
  }
  // A sequence begun in the last three bytes and not complete waits for
  // the next piece.
  size_t end = piece.size();
  for (size_t back = 1; back <= 3 && back <= end - i; ++back) {
    const auto b = static_cast<unsigned char>(piece[end - back]);
    if (b < 0x80) break;
    if (b >= 0xC0) {
      if (utf8::sequence_length(b) > back) end -= back;
      break;
    }
  }
  if (!utf8::is_valid(piece.substr(i, end - i))) {
    not_utf8_ = true;
    return;
  }
  for (; end < piece.size(); ++end) carry_[carry_size_++] = piece[end];
}

void JsonHeadScan::keep(std::string_view piece, size_t end) {
  if (keeping_ == kNone) return;
  if (!lost_[keeping_]) {
    try {
      kept_[keeping_]->append(piece.substr(keep_from_, end - keep_from_));
    } catch (const std::bad_alloc&) {
      lost_[keeping_] = true;
      kept_[keeping_].reset();
    }
  }
  keep_from_ = end;
}

}  // namespace tovik
