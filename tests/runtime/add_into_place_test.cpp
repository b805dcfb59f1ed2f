// The add whose sum goes back into the place its left operand came from
// (runtime/arith.h's add_into_place): it grows the place's text or list only
// where nothing but the place and the operand holds it, and otherwise
// leaves everything as it was for the add to be made as usual. A text or
// list built a piece at a time through it is resized a number of times
// that grows with the logarithm of its size, not with the pieces.
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "runtime/arith.h"
#include "runtime/objects.h"
#include "runtime/test_values.h"
#include "runtime/text.h"

namespace tovik {
namespace {

using namespace tovik::testing;

std::string shown(const Value& v) {
  if (v.is_text()) {
    std::string out(1, '\'');
    out.append(v.as_text());
    return out.append(1, '\'');
  }
  if (!v.is_list()) return "?";
  std::string out = "[";
  for (const Value& item : v.as_list().items) out += (out.size() > 1 ? ", " : "") + shown(item);
  return out + "]";
}

TEST(AddIntoPlace, GrowsWhatOnlyThePlaceAndTheOperandHold) {
  const std::string long_text = std::string(70, 'x') + "好";
  struct Case {
    const char* name;
    Value place, right;
    std::string sum;
    size_t characters;
  };
  Case cases[] = {
      {"a text", T("ab"), T("好!"), "'ab好!'", 4},
      {"a text past a stride, not all ASCII", T(long_text), T("好!"), "'" + long_text + "好!'", 73},
      {"an empty list", L({}), L({I(1), T("c")}), "[?, 'c']", 0},
      {"a list of texts", L({T("a"), T("b")}), L({T("c")}), "['a', 'b', 'c']", 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value place = std::move(c.place);
    const uintptr_t before = place.payload_id();
    Value left = place;
    ASSERT_TRUE(add_into_place(place, left, c.right));
    EXPECT_TRUE(left.is_null());
    EXPECT_EQ(place.object()->refcount, 1u);
    EXPECT_EQ(shown(place), c.sum);
    if (place.is_text()) {
      EXPECT_EQ(text_char_count(place.text_object()), c.characters);
    } else {
      EXPECT_EQ(place.payload_id(), before);  // the same list, longer
    }
  }
}

// Everything add_into_place refuses, each with the place, the operand and
// whatever else holds the value left as they were.
TEST(AddIntoPlace, RefusesWhereAnotherHolderOrAnotherKindIsInvolved) {
  struct Case {
    const char* name;
    Value place, left, right, other;  // an empty left: a copy of the place
  };
  std::vector<Case> cases;
  {
    Value s = T("ab");
    cases.push_back({"another name holds the text", s, s, T("c"), s});
  }
  {
    Value a = L({I(1)});
    cases.push_back({"another name holds the list", a, a, L({I(2)}), a});
    a = L({I(1)});
    cases.push_back({"a list holds the list", a, a, L({I(2)}), L({a})});
  }
  {
    Value s = T("xy");
    cases.push_back({"the text added to itself (s = s + s)", s, s, s, Value()});
  }
  {
    Value a = L({I(1)});
    cases.push_back({"the list added to itself", a, a, a, Value()});
    a = L({I(1)});
    cases.push_back({"the list inside the right operand (a = a + [a])", a, a, L({a}), Value()});
  }
  cases.push_back({"an equal text, not the same", T("ab"), T("ab"), T("c"), Value()});
  // The thread's table of shared texts holds one count of each.
  cases.push_back({"a shared text of one character", T("a"), Value(), T("c"), Value()});
  cases.push_back({"the shared empty text", T(""), Value(), T("c"), Value()});
  cases.push_back({"a text and a list", T("ab"), Value(), L({I(1)}), Value()});
  cases.push_back({"a list and a text", L({I(1)}), Value(), T("c"), Value()});
  cases.push_back({"an HTML fragment", make_html_raw("<b>"), Value(), T("c"), Value()});
  cases.push_back({"integers", I(1), I(1), I(2), Value()});
  cases.push_back({"a place that holds nothing", Value(), Value(), T("c"), Value()});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.left.is_null()) c.left = c.place;
    const std::string place = shown(c.place), left = shown(c.left), right = shown(c.right), other = shown(c.other);
    const uintptr_t place_id = c.place.payload_id(), left_id = c.left.payload_id();
    EXPECT_FALSE(add_into_place(c.place, c.left, c.right));
    EXPECT_EQ(shown(c.place), place);
    EXPECT_EQ(shown(c.left), left);
    EXPECT_EQ(shown(c.right), right);
    EXPECT_EQ(shown(c.other), other);
    EXPECT_EQ(c.place.payload_id(), place_id);
    EXPECT_EQ(c.left.payload_id(), left_id);
  }
}

// A place that is an item of a list which the right operand reaches: where
// the right operand is that list (`l[i] += l`), its items hold the left
// list through the place, and the sum must hold the list as it was, so the
// add is refused at every position of the place; where the list is deeper
// in the right operand (`l[i] += [l]`, `l[i] += [[l]]`), the place grows,
// and the list it is an item of then holds it as `l[i] = l[i] + [l]`
// makes it do.
TEST(AddIntoPlace, RefusesOnlyWhereTheRightOperandIsTheListWhosePlaceItIs) {
  for (size_t at = 0; at < 3; ++at) {
    for (int depth = 0; depth < 3; ++depth) {
      SCOPED_TRACE("item " + std::to_string(at) + ", the list at depth " + std::to_string(depth));
      Value holder = L({L({I(0)}), L({I(1)}), L({I(2)})});
      Value& place = holder.as_list().items[at];
      Value left = place;
      Value right = holder;
      for (int d = 0; d < depth; ++d) right = L({right});
      const std::string before = shown(holder);
      const uintptr_t left_id = left.payload_id();
      if (depth == 0) {
        EXPECT_FALSE(add_into_place(place, left, right));
        EXPECT_EQ(shown(holder), before);
        EXPECT_EQ(left.payload_id(), left_id);
      } else {
        ASSERT_TRUE(add_into_place(place, left, right));
        EXPECT_TRUE(left.is_null());
        EXPECT_EQ(place.payload_id(), left_id);
        ASSERT_EQ(place.as_list().items.size(), 2u);
        EXPECT_EQ(place.as_list().items[0].as_int(), static_cast<i128>(at));
        Value reached = place.as_list().items[1];
        for (int d = 1; d < depth; ++d) reached = reached.as_list().items[0];
        EXPECT_EQ(reached.payload_id(), holder.payload_id());
      }
      holder.as_list().items.clear();  // the cycle it may hold
    }
  }
}

// A text a place builds a piece at a time keeps a reserve: its block is
// resized a few dozen times over a hundred thousand pieces, where resizing
// it exactly would take a resize (and, where realloc cannot extend the block
// where it stands, a copy of all built so far) every few pieces.
TEST(AddIntoPlace, ATextBuiltPieceByPieceIsResizedLogarithmicallyOften) {
  Value place = T("kw");  // two ASCII bytes: a text of its own, not a shared one
  const Value piece = T("ab好");
  size_t resizes = 0;
  size_t block = malloc_usable_size(place.object());
  for (int i = 0; i < 100000; ++i) {
    Value left = place;
    ASSERT_TRUE(add_into_place(place, left, piece));
    const size_t now = malloc_usable_size(place.object());
    if (now != block) ++resizes;
    block = now;
  }
  EXPECT_EQ(place.as_text().size(), 2 + 100000 * std::string_view("ab好").size());
  EXPECT_EQ(text_char_count(place.text_object()), 2u + 300000u);
  EXPECT_LE(resizes, 150u);
  // The reserve is at most an eighth of the text (and what malloc rounds to).
  EXPECT_LE(block, place.as_text().size() + place.as_text().size() / 8 + 64);
}

TEST(AddIntoPlace, AListBuiltPieceByPieceIsResizedLogarithmicallyOften) {
  Value place = L({});
  const Value pair = L({I(1), T("a")});
  size_t resizes = 0;
  size_t capacity = place.as_list().items.capacity();
  for (int i = 0; i < 100000; ++i) {
    Value left = place;
    ASSERT_TRUE(add_into_place(place, left, pair));
    if (place.as_list().items.capacity() != capacity) ++resizes;
    capacity = place.as_list().items.capacity();
  }
  EXPECT_EQ(place.as_list().items.size(), 200000u);
  EXPECT_LE(resizes, 150u);
}

}  // namespace
}  // namespace tovik
