// Lowering: the JSON form of a tree into the walker's node records. Every
// field is read here once, by its key name from the frontend's key table;
// nothing is judged here that running would judge later (see nodes.h). How
// the tree's names resolve is read before, once (resolve.h).
#include <algorithm>
#include <limits>

#include "contract/builtin_names.h"
#include "contract/operators.h"
#include "support/json/json.h"
#include "walk/nodes.h"
#include "walk/resolve.h"
#include "walk/scope.h"

namespace tovik {

// The unknown kind is answered before node_kind_name is asked, so that lookup is reached only with
// kinds other than kUnknownKind.
std::string_view Node::kind_text() const noexcept {
  return kind == kUnknownKind ? std::string_view("?") : node_kind_name(kind);
}

// Gives back the text Lowerer::handler stored, so a handler whose kind matches no NodeKind still
// reports the name its JSON carried, or "?" when it had none.
std::string_view HandlerNode::kind_text() const noexcept { return text; }

// Binary search holds only while names is sorted by Symbol's own <; an unsorted set would silently
// miss names that are in it.
bool LocalSet::contains(Symbol name) const noexcept {
  return std::binary_search(names.begin(), names.end(), name);
}

// Needs enclosing sorted by name. The search lands on the first entry not less than the name, so
// the equality check afterwards is what tells a hit from a neighbour. A name without an entry
// gives 0.
uint32_t LocalSet::enclosing_depth(Symbol name) const noexcept {
  auto at = std::lower_bound(enclosing.begin(), enclosing.end(), name,
                             [](const Enclosing& e, Symbol n) { return e.name < n; });
  return at != enclosing.end() && at->name == name ? at->depth : 0;
}

namespace {

// Null means the key is absent; a key present with a JSON null still gives a pointer. The has_
// flags and the difference between required and optional rest on that distinction.
const Json* field(const Json& node, FieldKey key) noexcept { return node.find(field_key_name(key)); }

// A JSON integer within the signed 64-bit range.
std::optional<int64_t> int64_of(const Json* v) noexcept {
  if (!v || !v->is_int()) return std::nullopt;
  // Compared in 128 bits so that a number just past the range is seen as such: 9223372036854775808
  // gives none here, where a cast made first would have changed its value.
  const __int128 n = v->as_int();
  if (n < std::numeric_limits<int64_t>::min() || n > std::numeric_limits<int64_t>::max()) return std::nullopt;
  return static_cast<int64_t>(n);
}

// A line or column that is absent, negative or above 4294967295 gives none instead of a wrapped
// number, so -1 and 4294967296 both leave the position unset.
std::optional<uint32_t> position_part(const Json* v) noexcept {
  std::optional<int64_t> n = int64_of(v);
  if (!n || *n < 0 || *n > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(*n);
}

// Absent, null and non-text values all collapse into the empty string. A caller that must tell a
// missing field from an empty one records that apart, as has_name and has_attr do.
std::string text_or_empty(const Json* v) { return v && v->is_str() ? std::string(v->as_str()) : std::string(); }

// The cast keeps eight bits, so codes in the operator tables have to stay within 0 to 255. No code
// stays none and is not turned into 0.
std::optional<uint8_t> code_in(std::optional<int> code) {
  return code ? std::optional<uint8_t>(static_cast<uint8_t>(*code)) : std::nullopt;
}

// The run a 遍历 over `iter` walks instead of the list (ForNode), when
// `iter` is a list display of literals that evaluate without fail.
std::vector<Value> constant_run_of(const Node* iter) {
  std::vector<Value> run;
  if (!iter || iter->kind != NodeKind::List) return run;
  const auto& items = static_cast<const DisplayNode&>(*iter).items;
  // An empty run means there is no constant run, so an empty list must not yield a run made of the
  // end marker alone.
  if (items.empty()) return run;
  for (const Node* item : items) {
    // One unsuitable item drops the run for the whole list: two numbers followed by a name give an
    // empty run, and the list has to be evaluated as usual. Items are not null here, since nodes()
    // stores a node for each element.
    if (item->kind != NodeKind::Num && item->kind != NodeKind::Str) return {};
    const auto& literal = static_cast<const ConstantNode&>(*item);
    if (!literal.has_value || !literal.valid) return {};
  }
  // One place more than the items, for the end marker: a list of 1, 2 and 3 makes four values, the
  // last being constant_run_end.
  run.reserve(items.size() + 1);
  for (const Node* item : items) run.push_back(static_cast<const ConstantNode&>(*item).value);
  run.push_back(Value::constant_run_end());
  return run;
}

// An assignment's add whose sum may go back into the place its left
// operand came from (AssignNode::sum_into_target), or null. For an item or
// an attribute any left operand will do: what decides is whether the
// target's place holds the operand's value, found once both are evaluated.
const OperatorNode* sum_into_target(const AssignNode& assign) {
  // Compound assignments are left out by the plain flag, which the Assign case must therefore have
  // settled before it calls this.
  if (!assign.plain || !assign.target || !assign.value || assign.value->kind != NodeKind::BinOp) return nullptr;
  const auto& sum = static_cast<const OperatorNode&>(*assign.value);
  if (!sum.has_op || sum.op.code != static_cast<uint8_t>(BinaryOp::Add) || !sum.left || !sum.right) return nullptr;
  switch (assign.target->kind) {
    case NodeKind::Attr:
    case NodeKind::Subscript: return &sum;
    // A name qualifies only when the sum's left operand reads the same name: a = a + b gives the
    // sum, while a = b + a gives null because the left operand is b. The left read must also be
    // ordinary, so neither the null word nor a class's own name counts.
    case NodeKind::Name: {
      const auto& target = static_cast<const NameNode&>(*assign.target);
      if (!target.has_id || !target.id_is_text || sum.left->kind != NodeKind::Name) return nullptr;
      const auto& left = static_cast<const NameNode&>(*sum.left);
      return left.ordinary && left.name == target.name ? &sum : nullptr;
    }
    default: return nullptr;
  }
}

// ---- lowering ---------------------------------------------------------------------

class Lowerer {
 public:
  // Takes the resolved names over, because lower_shape moves sets out of them as it goes. The tree
  // is held by reference and must outlive the Lowerer.
  Lowerer(WalkTree& tree, ResolvedNames names) : tree_(tree), names_(std::move(names)) {}

  // Any JSON value as a node: an object by its kind, anything else unknown.
  const Node* node(const Json& j) {
    // Returned early, so a value that is no object gets no line or column, and its UnknownNode
    // carries no text.
    if (!j.is_obj()) return make<UnknownNode>();
    std::optional<std::string_view> name = json_kind_name(j);
    std::optional<NodeKind> kind = name ? node_kind_from_name(*name) : std::nullopt;
    // Both ways return a node, so the result is never null and the position can be set here once
    // for all kinds, after the fields have been lowered.
    Node* n = kind ? lower_known(*kind, j) : unknown(name);
    n->line = position_part(field(j, FieldKey::Line));
    n->col = position_part(field(j, FieldKey::Col));
    return n;
  }

  // is_list tells a missing or malformed block from an empty one: both have no statements, but
  // only a real JSON list, even an empty one, sets the flag.
  Block block(const Json* list) {
    Block b;
    if (!list || !list->is_arr()) return b;
    b.is_list = true;
    b.stmts = nodes(list);
    return b;
  }

 private:
  // A name read, from its `id` (absent, or no text, as the node records);
  // `read` is the node the walk of names reported it at.
  NameNode* name_node(const Json* id, const Json& read) {
    auto* n = make<NameNode>();
    n->has_id = id != nullptr;
    n->id_is_text = id && id->is_str();
    const std::string_view text = n->id_is_text ? id->as_str() : std::string_view();
    n->is_null_word = text == "空";
    // Looked up by the address of the JSON node, so lowering must walk the very same Json objects
    // that resolve_names walked, neither copied nor moved in between.
    n->class_own = names_.class_reads.count(&read) != 0;
    // Depends on the three flags above being set first. An id that is present but no text still
    // counts as ordinary; id_is_text has to be asked separately.
    n->ordinary = n->has_id && !n->is_null_word && !n->class_own;
    n->name = intern_name(text);
    // Looked up for every name by its symbol alone; whether the program binds the same name
    // elsewhere plays no part here.
    n->builtin = walker_builtins().find(n->name);
    return n;
  }

  // The tree owns each node through a unique_ptr, and the other nodes refer to it by raw pointer.
  // Growth of tree_.nodes moves only the owning pointers, so raw pointers handed out earlier stay
  // valid as long as the tree does.
  template <class T, class... Args>
  T* make(Args&&... args) {
    auto owned = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = owned.get();
    tree_.nodes.push_back(std::move(owned));
    return raw;
  }

  Node* unknown(std::optional<std::string_view> name) {
    auto* n = make<UnknownNode>();
    if (name) n->text = std::string(*name);
    return n;
  }

  // A field the executor requires: null when absent (a JSON null is a node
  // of unknown kind, refused when run).
  const Node* required(const Json& j, FieldKey key) {
    const Json* v = field(j, key);
    return v ? node(*v) : nullptr;
  }

  // A field that may be absent or null.
  const Node* optional(const Json& j, FieldKey key) {
    const Json* v = field(j, key);
    return v && !v->is_null() ? node(*v) : nullptr;
  }

  // The items of a list, none when it is no list.
  std::vector<const Node*> nodes(const Json* list) {
    // Each element yields exactly one node, even a malformed one, so positions in the result match
    // positions in the JSON list. Lists read side by side, such as a Dict's keys and values, rely
    // on this.
    std::vector<const Node*> out;
    if (!list || !list->is_arr()) return out;
    out.reserve(list->as_arr().size());
    for (const Json& item : list->as_arr()) out.push_back(node(item));
    return out;
  }

  // Leaves the code unset: the same kind of text is looked up in different tables for binary,
  // unary and comparison operators, and only the caller knows which applies.
  OperatorText operator_text(const Json* op) {
    OperatorText o;
    o.text = text_or_empty(op);
    return o;
  }

  // A BinOp, UnaryOp or BoolOp with its `op` read; its code is the caller's.
  OperatorNode* operator_node(NodeKind kind, const Json& j) {
    auto* n = make<OperatorNode>(kind);
    const Json* op = field(j, FieldKey::Op);
    n->has_op = op != nullptr;
    n->op = operator_text(op);
    return n;
  }

  // Fills the shape that sits inside a FuncDef or Lambda node. The parameters are read first
  // because the annotations further down take their names by index, and shape.node points back at
  // the definition, which the tree keeps alive.
  void lower_shape(const Json& j, const Node& definition, FunctionShape& shape) {
    shape.node = &definition;
    shape.name = text_or_empty(field(j, FieldKey::Name));
    if (const Json* params = field(j, FieldKey::Params); params && params->is_arr()) {
      for (const Json& p : params->as_arr()) {
        // Both vectors are pushed together or not at all, so params and param_symbols stay
        // parallel.
        if (!p.is_str()) continue;
        shape.params.emplace_back(p.as_str());
        shape.param_symbols.push_back(intern_name(p.as_str()));
      }
    }
    if (const Json* kinds = field(j, FieldKey::ParamKind); kinds && kinds->is_arr()) {
      for (const Json& k : kinds->as_arr()) {
        std::optional<int64_t> n = int64_of(&k);
        if (!n) continue;
        // 0, 1 and 2 are the kinds binding knows; any other number binds as
        // no kind at all, which is an ordinary parameter.
        shape.param_kinds.push_back(*n >= 0 && *n <= 2 ? static_cast<ParamKind>(*n) : static_cast<ParamKind>(3));
      }
    }
    // A single rest parameter, positional or keyword, is enough to clear simple_params.
    for (ParamKind k : shape.param_kinds)
      if (k == ParamKind::RestPositional || k == ParamKind::RestKeyword) shape.simple_params = false;
    // Sorted in a copy, since param_symbols must keep the declared order. Sorting brings equal
    // symbols together: a, b, a becomes two neighbouring a's and one b, so adjacent_find hits and
    // distinct_params is false.
    std::vector<Symbol> distinct = shape.param_symbols;
    std::sort(distinct.begin(), distinct.end());
    shape.distinct_params = std::adjacent_find(distinct.begin(), distinct.end()) == distinct.end();
    if (const Json* defaults = field(j, FieldKey::Defaults); defaults && defaults->is_arr()) {
      // A JSON null becomes a null pointer and not an unknown node, which marks a parameter
      // without a default. The entry is still pushed so that later defaults keep their index.
      for (const Json& d : defaults->as_arr()) shape.defaults.push_back(d.is_null() ? nullptr : node(d));
    }
    if (const Json* annotations = field(j, FieldKey::Annotations); annotations && annotations->is_arr()) {
      const std::span<const Json> types = annotations->as_arr();
      for (size_t i = 0; i < types.size(); ++i) {
        // Only annotations with text become checks, so checks may be shorter than the parameter
        // list and each one carries its own parameter name. With parameters x and y and
        // annotations null and T, the single check is for y.
        if (!types[i].is_str() || types[i].as_str().empty()) continue;
        std::string param = i < shape.params.size() ? shape.params[i] : std::string();
        // Interned before param is moved into the check on the next line.
        Symbol symbol = intern_name(param);
        shape.checks.push_back({std::move(param), symbol, std::string(types[i].as_str())});
      }
    }
    const Json* body = field(j, FieldKey::Body);
    shape.body = block(body);
    // The set is found by the address of the definition's JSON and moved out, so a definition must
    // be lowered only once; a second pass would find the entry already emptied. Without an entry,
    // locals keeps its default.
    if (auto found = names_.sets.find(&j); found != names_.sets.end()) shape.locals = std::move(found->second);
  }

  // Unlike node(), this makes a HandlerNode whatever the JSON holds, so the Try keeps one entry
  // per handler in source order. A value that is no object stays without type, name and body, with
  // is_object telling so.
  const HandlerNode* handler(const Json& j) {
    std::optional<std::string_view> name = j.is_obj() ? json_kind_name(j) : std::nullopt;
    std::optional<NodeKind> kind = name ? node_kind_from_name(*name) : std::nullopt;
    auto* h = make<HandlerNode>(kind.value_or(kUnknownKind));
    h->text = name ? std::string(*name) : "?";
    if (!j.is_obj()) return h;
    h->is_object = true;
    h->line = position_part(field(j, FieldKey::Line));
    h->col = position_part(field(j, FieldKey::Col));
    h->type = optional(j, FieldKey::Type);
    if (const Json* n = field(j, FieldKey::Name); n && n->is_str() && !n->as_str().empty())
      h->name = intern_name(n->as_str());
    h->body = block(field(j, FieldKey::Body));
    return h;
  }

  // Makes the node first, then lowers its children through node() and block(), which come back
  // here for nested objects. Line and column are left to node(), so a node made by any other route
  // must set its own.
  Node* lower_known(NodeKind kind, const Json& j) {
    switch (kind) {
      case NodeKind::ExprStmt: {
        auto* n = make<ExprStmtNode>();
        n->expr = required(j, FieldKey::Expr);
        return n;
      }
      case NodeKind::If: {
        auto* n = make<IfNode>();
        if (const Json* branches = field(j, FieldKey::Branches); branches && branches->is_arr()) {
          n->has_branches = true;
          for (const Json& item : branches->as_arr()) {
            IfNode::Branch b;
            // A branch that is not a pair of condition and block is still pushed, with is_pair
            // left unset, so the number and order of branches match the JSON.
            if (item.is_arr() && item.as_arr().size() == 2) {
              b.is_pair = true;
              b.condition = node(item.as_arr()[0]);
              b.block = block(&item.as_arr()[1]);
            }
            n->branches.push_back(std::move(b));
          }
        }
        n->orelse = block(field(j, FieldKey::Orelse));
        return n;
      }
      case NodeKind::While: {
        auto* n = make<WhileNode>();
        n->test = required(j, FieldKey::Test);
        n->body = block(field(j, FieldKey::Body));
        return n;
      }
      case NodeKind::For: {
        auto* n = make<ForNode>();
        n->iter = required(j, FieldKey::Iter);
        n->target = required(j, FieldKey::Target);
        n->body = block(field(j, FieldKey::Body));
        // Reads the lowered iter, so it must come after it. The iter node is kept as well, for
        // when the run is empty.
        n->constant_run = constant_run_of(n->iter);
        return n;
      }
      case NodeKind::Loop: {
        auto* n = make<LoopNode>();
        n->times = required(j, FieldKey::Times);
        n->body = block(field(j, FieldKey::Body));
        return n;
      }
      case NodeKind::Return: {
        auto* n = make<ReturnNode>();
        n->value = optional(j, FieldKey::Value);
        return n;
      }
      case NodeKind::Assign: {
        auto* n = make<AssignNode>();
        n->target = required(j, FieldKey::Target);
        n->value = required(j, FieldKey::Value);
        const Json* op = field(j, FieldKey::Op);
        // A missing op, or one that is no text, counts as a plain assignment.
        std::string text = op && op->is_str() ? std::string(op->as_str()) : "=";
        if (text != "=") {
          n->plain = false;
          std::string_view bare = text;
          if (bare.ends_with("=")) bare.remove_suffix(1);
          // For "+=" the trailing "=" is cut and "+" is looked up among the binary operators. bare
          // is a view into text, so the lookup has to happen before text is moved into op_text,
          // which keeps the full "+=".
          n->op_code = code_in(operator_code(kBinaryOpSymbols, bare));
          n->op_text = std::move(text);
        }
        // Comes last because it reads target, value and plain from the node.
        n->sum_into_target = sum_into_target(*n);
        return n;
      }
      case NodeKind::FuncDef: {
        auto* n = make<FuncDefNode>();
        n->has_name = field(j, FieldKey::Name) != nullptr;
        lower_shape(j, *n, n->shape);
        // lower_shape has just read the name into the shape; before that call it would still be
        // empty.
        n->name = intern_name(n->shape.name);
        return n;
      }
      case NodeKind::Lambda: {
        auto* n = make<LambdaNode>();
        lower_shape(j, *n, n->shape);
        return n;
      }
      case NodeKind::ClassDef: {
        auto* n = make<ClassDefNode>();
        const Json* name = field(j, FieldKey::Name);
        n->has_name = name != nullptr;
        n->name = intern_name(text_or_empty(name));
        if (const Json* base = field(j, FieldKey::Base); base && base->is_str()) {
          // The base is a bare string in the class's JSON with no node of its own, so the class
          // object stands in as the place of the read. name_node sets no position, hence the
          // class's line and column are copied by hand.
          auto* read = name_node(base, j);
          read->line = position_part(field(j, FieldKey::Line));
          read->col = position_part(field(j, FieldKey::Col));
          n->base_name = read;
        }
        n->body = block(field(j, FieldKey::Body));
        return n;
      }
      case NodeKind::Try: {
        auto* n = make<TryNode>();
        n->body = block(field(j, FieldKey::Body));
        if (const Json* handlers = field(j, FieldKey::Handlers); handlers && handlers->is_arr())
          for (const Json& h : handlers->as_arr()) n->handlers.push_back(handler(h));
        n->finalbody = block(field(j, FieldKey::Finalbody));
        return n;
      }
      case NodeKind::Raise: {
        auto* n = make<RaiseNode>();
        n->value = optional(j, FieldKey::Value);
        return n;
      }
      case NodeKind::Import: {
        auto* n = make<ImportNode>();
        const Json* name = field(j, FieldKey::Name);
        n->has_name = name != nullptr;
        n->name = text_or_empty(name);
        const Json* alias = field(j, FieldKey::Alias);
        // An alias that is absent, empty or no text means the import binds under its own name.
        n->bind_as = intern_name(alias && alias->is_str() && !alias->as_str().empty() ? alias->as_str()
                                                                                      : std::string_view(n->name));
        // Either flag being true is enough to mark the import foreign; a flag that is no boolean
        // is ignored.
        for (FieldKey key : {FieldKey::FromPython, FieldKey::FromLocal})
          if (const Json* flag = field(j, key); flag && flag->is_bool() && flag->as_bool()) n->foreign = true;
        return n;
      }
      case NodeKind::Num: {
        auto* n = make<ConstantNode>(kind);
        const Json* v = field(j, FieldKey::Value);
        n->has_value = v != nullptr;
        if (!v) return n;
        if (v->is_float()) {
          n->value = Value::from_double(v->as_float());
        } else if (v->is_int()) {
          // Literals keep the integer in 128-bit form and are not held to the 64-bit range that
          // int64_of imposes on positions and kinds.
          n->value = Value::integer(static_cast<i128>(v->as_int()));
        } else if (v->is_bool()) {
          n->value = Value::boolean(v->as_bool());
        } else {
          // The node is still built, and valid set to false keeps constant_run_of from taking it
          // into a run, so the refusal happens only if the literal is evaluated.
          n->valid = false;
          // The digits of an integer no integer can hold, which running refuses.
          if (v->is_str()) n->value = Value::text(v->as_str());
        }
        return n;
      }
      case NodeKind::Str: {
        auto* n = make<ConstantNode>(kind);
        const Json* v = field(j, FieldKey::Value);
        n->has_value = v != nullptr;
        n->value = Value::text(v && v->is_str() ? v->as_str() : std::string_view());
        return n;
      }
      case NodeKind::Name:
        return name_node(field(j, FieldKey::Id), j);
      case NodeKind::Attr: {
        auto* n = make<AttrNode>();
        n->object = required(j, FieldKey::Obj);
        const Json* attr = field(j, FieldKey::Attr);
        n->has_attr = attr != nullptr;
        n->attr = text_or_empty(attr);
        return n;
      }
      case NodeKind::Subscript: {
        auto* n = make<SubscriptNode>();
        n->object = required(j, FieldKey::Obj);
        n->index = required(j, FieldKey::Index);
        return n;
      }
      case NodeKind::Slice: {
        auto* n = make<SliceNode>();
        n->start = optional(j, FieldKey::Start);
        n->stop = optional(j, FieldKey::Stop);
        n->step = optional(j, FieldKey::Step);
        return n;
      }
      case NodeKind::TargetList: {
        auto* n = make<TargetListNode>();
        const Json* names = field(j, FieldKey::Names);
        n->has_names = names && names->is_arr();
        n->names = nodes(names);
        // A missing, non-integer or negative index leaves star unset; the sign has to be checked
        // before the cast to size_t, which would turn -1 into a huge index.
        if (std::optional<int64_t> star = int64_of(field(j, FieldKey::StarIndex)); star && *star >= 0)
          n->star = static_cast<size_t>(*star);
        return n;
      }
      case NodeKind::List: {
        auto* n = make<DisplayNode>(kind);
        n->items = nodes(field(j, FieldKey::Elements));
        return n;
      }
      case NodeKind::Dict: {
        auto* n = make<DisplayNode>(kind);
        // The keys share the items field with list displays, and their values lie at the same
        // index in values: for two pairs, items[1] belongs to values[1].
        n->items = nodes(field(j, FieldKey::Keys));
        n->values = nodes(field(j, FieldKey::Values));
        return n;
      }
      case NodeKind::BinOp: {
        OperatorNode* n = operator_node(kind, j);
        // Text that names no binary operator leaves the code none, while op.text still holds what
        // was written.
        n->op.code = code_in(operator_code(kBinaryOpSymbols, n->op.text));
        n->left = required(j, FieldKey::Left);
        n->right = required(j, FieldKey::Right);
        return n;
      }
      case NodeKind::UnaryOp: {
        OperatorNode* n = operator_node(kind, j);
        n->op.code = code_in(operator_code(kUnaryOpSymbols, n->op.text));
        // The only operand goes into left; right is not filled for a unary operator.
        n->left = required(j, FieldKey::Operand);
        return n;
      }
      case NodeKind::BoolOp: {
        OperatorNode* n = operator_node(kind, j);
        // The two words are compared directly, and any other text leaves the code none. Operands
        // go into values as a list, not into left and right.
        if (n->op.text == "与") n->op.code = static_cast<uint8_t>(BoolCode::And);
        if (n->op.text == "或") n->op.code = static_cast<uint8_t>(BoolCode::Or);
        n->values = nodes(field(j, FieldKey::Values));
        return n;
      }
      case NodeKind::Compare: {
        auto* n = make<CompareNode>();
        const Json* ops = field(j, FieldKey::Ops);
        const Json* comparators = field(j, FieldKey::Comparators);
        n->has_ops = ops && ops->is_arr();
        n->has_comparators = comparators && comparators->is_arr();
        n->left = required(j, FieldKey::Left);
        if (n->has_ops) {
          for (const Json& op : ops->as_arr()) {
            OperatorText o = operator_text(&op);
            o.code = code_in(operator_code(kCompareOpSymbols, o.text));
            n->ops.push_back(std::move(o));
          }
        }
        n->comparators = nodes(comparators);
        // single_code marks a comparison with exactly one known operator and one comparator: a < b
        // qualifies, a < b < c does not with its two of each. An unknown operator is left out too,
        // since there is no code to copy.
        if (n->has_ops && n->has_comparators && n->left && n->ops.size() == 1 && n->comparators.size() == 1 &&
            n->ops[0].code)
          n->single_code = *n->ops[0].code;
        return n;
      }
      case NodeKind::Call: {
        auto* n = make<CallNode>();
        n->func = required(j, FieldKey::Func);
        n->args = nodes(field(j, FieldKey::Args));
        if (const Json* keywords = field(j, FieldKey::Keywords); keywords && keywords->is_arr()) {
          for (const Json& item : keywords->as_arr()) {
            CallNode::Keyword k;
            // A malformed keyword is kept with well_formed unset, which also keeps keywords
            // non-empty, so such a call is not taken for an append below.
            if (item.is_arr() && item.as_arr().size() == 2) {
              k.well_formed = true;
              k.name = text_or_empty(&item.as_arr()[0]);
              k.value = node(item.as_arr()[1]);
            }
            n->keywords.push_back(std::move(k));
          }
        }
        // Matches the written form only: an attribute with the append method's name, called with
        // one positional argument and no keywords. What the object is cannot be known here, so
        // append_to says nothing about its type.
        if (n->func && n->func->kind == NodeKind::Attr && n->args.size() == 1 && n->keywords.empty()) {
          const auto* attr = static_cast<const AttrNode*>(n->func);
          if (attr->has_attr && attr->attr == builtin_names::kAppendMethod) n->append_to = attr;
        }
        return n;
      }
      case NodeKind::Comprehension: {
        auto* n = make<ComprehensionNode>();
        const Json* kind_field = field(j, FieldKey::Kind);
        // Any kind other than the text "list", a missing one included, is lowered as the form with
        // key and value.
        n->is_list = kind_field && kind_field->is_str() && kind_field->as_str() == "list";
        n->target = required(j, FieldKey::Target);
        n->iter = required(j, FieldKey::Iter);
        n->condition = optional(j, FieldKey::Condition);
        if (n->is_list) {
          n->elt = required(j, FieldKey::Elt);
        } else {
          n->key = required(j, FieldKey::Key);
          n->value = required(j, FieldKey::Value);
        }
        return n;
      }
      case NodeKind::Break:
      case NodeKind::Continue:
      case NodeKind::Pass:
      default:
        // Kinds without fields the executor reads, and kinds it does not run
        // (Program, TargetList outside a target, ExceptHandler outside a
        // Try): the kind alone says what running them does.
        return make<Node>(kind);
    }
  }

  WalkTree& tree_;
  ResolvedNames names_;
};

}  // namespace

// No node is made for the program itself, only for its statements. Without a body list, has_body
// stays unset, which tells such a tree from a program with an empty body.
Ref<WalkTree> lower_program(const Json& program) {
  Ref<WalkTree> tree = Ref<WalkTree>::make();
  Lowerer lower(*tree, resolve_names(program, false));
  if (const Json* body = program.is_obj() ? field(program, FieldKey::Body) : nullptr; body && body->is_arr()) {
    tree->has_body = true;
    tree->body = lower.block(body);
  }
  return tree;
}

Ref<WalkTree> lower_expression(const Json& expression, bool in_class_body) {
  Ref<WalkTree> tree = Ref<WalkTree>::make();
  ResolvedNames names = resolve_names(expression, in_class_body);
  // Taken before names is moved into the Lowerer, after which it can no longer be relied on.
  tree->binds = names.module_binds;
  Lowerer lower(*tree, std::move(names));
  // node() always returns a node, so root is set even for JSON that is no object; it is then an
  // unknown node.
  tree->root = lower.node(expression);
  return tree;
}

}  // namespace tovik
