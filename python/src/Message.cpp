/*
 * Turns one BAP message held by the library into Python objects and registers the Python classes
 * that expose it. Entries copies the library's entries into Entry objects and caches that list,
 * and Tree nests the same objects. ToDict first tries the operation's decode plan through
 * PlannedDict and walks the library's parameter tree with Members, List and Value only when the
 * plan gives nothing. Entries, Tree, ToDict, ToJson and Leaves take the guard of SharedCore and
 * call Use with their own flag set before they read entries, because they share one Msg but need
 * different flags. Without a Msg they answer from the stored Data or with an empty result.
 */
#include "Message.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "bapdb-ext/EntryTree.h"
#include "bapdb-ext/MessageJson.h"
#include "bapdb-ext/Missing.h"

namespace BapPy {

using namespace BapDb;

namespace {

// Groups nest as deep as the description; the bound keeps a malformed tree from recursing without end.
constexpr uint32_t MaxDepth = 256;
// The levels of a plan's leaves: records nest at most 64 deep, bits one below their field.
constexpr uint32_t MaxParamLevels = 72;

// Takes over a new reference from a C API call. Null means the call has already set a Python
// error, so it is thrown as a C++ exception instead of being wrapped.
py::object Steal(PyObject* object) {
    if (!object) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(object);
}

// Copies everything out of the library's entry, so the result no longer depends on p. A field the
// entry does not carry becomes None rather than 0 or an empty text, which lets Python tell a raw
// value of 0 from no raw value.
Entry CopyEntry(IMsgParam* p, uint32_t flags) {
    Entry e;
    e.Kind = py::str(Ext::KindName(p->GetKind()));
    e.Name = flags & SetNames ? Text(p->GetName()) : py::none();
    e.Value = p->HasValueText() ? Text(p->GetValueText()) : py::none();
    e.Symbol = p->HasSymbolText() ? Text(p->GetSymbolText()) : py::none();
    e.Unit = p->HasUnit() ? Text(p->GetUnit()) : py::none();
    const char* path = p->GetPath();
    // An empty path counts as no path and gives None, the same as a null one.
    e.Path = path && *path ? Text(path) : py::none();
    e.RawHex = p->HasRawHex() ? Text(p->GetRawHex()) : py::none();
    const uint8_t* data = p->GetData();
    // Null data gives empty bytes with length 0, so the entry's byte length is never used to read
    // from a null pointer. ByteLength below still reports what the entry says.
    e.Data = py::bytes(data ? reinterpret_cast<const char*>(data) : "", data ? p->GetByteLength() : 0);
    e.Raw = p->HasRawValue() ? Steal(PyLong_FromLongLong(p->GetRawValue())) : py::none();
    e.Phys = p->HasPhysValue() ? Steal(PyFloat_FromDouble(p->GetPhysValue())) : py::none();
    e.Factor = p->HasFactor() ? Steal(PyFloat_FromDouble(p->GetFactor())) : py::none();
    e.ArrayIndex = p->HasArrayIndex() ? Steal(PyLong_FromUnsignedLong(p->GetArrayIndex())) : py::none();
    // The code is read for error entries alone; for other kinds None keeps a meaningless number
    // out of Python.
    e.ErrorCode = p->GetKind() == EntryError ? Steal(PyLong_FromUnsignedLong(p->GetErrorCode())) : py::none();
    e.Level = p->GetLevel();
    e.Position = p->GetPosition();
    e.ByteLength = p->GetByteLength();
    e.BitLength = p->GetBitLength();
    e.PartType = p->GetPartType();
    e.Marked = p->IsMarked() != 0;
    return e;
}

// The values of the entries, the rules of the command's --values output: numbers their physical value
// (an int when no factor scales it), enums, bits and listed functions their text, strings their text,
// records and StatusAll shares dicts, arrays lists; error entries left out.
PyObject* Value(IMsgParamNode* node, uint32_t depth, KeyCache& keys);

// Compares only the first 14 characters, the length of the fixed prefix, so whatever follows it
// does not matter. Scalar and PlannedDict both use this test to give the number instead of such a
// text.
bool IsUnknownCodeText(const char* text) { return text && std::strncmp(text, "# Unknown code", 14) == 0; }

// Decodes as Latin-1, where each byte maps to the code point of the same number, so no byte
// sequence can be rejected; 0xE4 becomes U+00E4, while UTF-8 would refuse it standing alone. Null
// gives an empty string. Returns a new reference, or null with a Python error set.
PyObject* NewText(const char* text) {
    if (!text) text = "";
    return PyUnicode_DecodeLatin1(text, static_cast<Py_ssize_t>(std::strlen(text)), nullptr);
}

// Picks the value in a fixed order: the symbol text if preferred, then the physical value, the raw
// value, the value text and at last None. Returns a new reference.
PyObject* Scalar(IMsgParam* entry, bool preferText) {
    if (preferText && entry->HasSymbolText()) {
        const char* symbol = entry->GetSymbolText();
        if (!IsUnknownCodeText(symbol)) return NewText(symbol);
    }
    if (entry->HasPhysValue()) {
        double phys = entry->GetPhysValue();
        // An int is given only when no factor, or a factor of 1, applies and the raw value equals
        // the physical one. Raw 12 without a factor gives 12; raw 8 with factor 0.5 gives 4.0, a
        // float although it is whole, so a scaled parameter does not switch type from one message
        // to the next.
        if (entry->HasRawValue() && (!entry->HasFactor() || entry->GetFactor() == 1.0)) {
            int64_t raw = entry->GetRawValue();
            if (static_cast<double>(raw) == phys) return PyLong_FromLongLong(raw);
        }
        return PyFloat_FromDouble(phys);
    }
    if (entry->HasRawValue()) return PyLong_FromLongLong(entry->GetRawValue());
    if (entry->HasValueText()) return NewText(entry->GetValueText());
    Py_RETURN_NONE;
}

// Builds a dict from the node's children, keyed by entry name. When two children share a name, the
// later one replaces the earlier. Returns a new reference, or null with a Python error set, and a
// failure deep in the tree passes up through each level unchanged.
PyObject* Members(IMsgParamNode* node, uint32_t depth, KeyCache& keys) {
    PyObject* dict = PyDict_New();
    if (!dict) return nullptr;
    uint64_t count = node->GetChildCount();
    for (uint64_t i = 0; i < count; ++i) {
        IMsgParamNode* child = node->GetChild(i);
        IMsgParam* entry = child ? child->GetParam() : nullptr;
        // Error entries are skipped before any reference is taken, so this path has nothing to
        // release.
        if (!entry || entry->GetKind() == EntryError) continue;
        PyObject* key = keys.Key(entry->GetName());
        PyObject* value = key ? Value(child, depth + 1, keys) : nullptr;
        // PyDict_SetItem adds its own references to key and value, so both are released here on
        // failure and below on success. Either may still be null at this point, hence the X
        // variants.
        if (!value || PyDict_SetItem(dict, key, value) < 0) {
            Py_XDECREF(key);
            Py_XDECREF(value);
            Py_DECREF(dict);
            return nullptr;
        }
        Py_DECREF(key);
        Py_DECREF(value);
    }
    return dict;
}

// The list starts empty and grows by appending, since error entries are left out and the child
// count is only an upper bound. A list of that size filled by index would keep null slots.
PyObject* List(IMsgParamNode* node, uint32_t depth, KeyCache& keys) {
    PyObject* list = PyList_New(0);
    if (!list) return nullptr;
    uint64_t count = node->GetChildCount();
    for (uint64_t i = 0; i < count; ++i) {
        IMsgParamNode* child = node->GetChild(i);
        IMsgParam* entry = child ? child->GetParam() : nullptr;
        if (!entry || entry->GetKind() == EntryError) continue;
        PyObject* value = Value(child, depth + 1, keys);
        if (!value || PyList_Append(list, value) < 0) {
            Py_XDECREF(value);
            Py_DECREF(list);
            return nullptr;
        }
        Py_DECREF(value);
    }
    return list;
}

// Chooses the Python shape from the entry's kind and calls itself through Members and List, which
// pass depth + 1. Past MaxDepth the subtree becomes None, so a runaway tree ends in a value and
// not in a stack overflow. Returns a new reference.
PyObject* Value(IMsgParamNode* node, uint32_t depth, KeyCache& keys) {
    IMsgParam* entry = node->GetParam();
    if (!entry || depth > MaxDepth) Py_RETURN_NONE;
    bool children = node->GetChildCount() > 0;
    switch (entry->GetKind()) {
        case EntryRecord:
        case EntryStatusAll:
            return Members(node, depth, keys);
        case EntryArray:
            return List(node, depth, keys);
        case EntryBitField:
            // A bit field whose bits are present becomes a dict of them; without children only its
            // number is left to give.
            return children ? Members(node, depth, keys) : Scalar(entry, false);
        case EntryFunctionList:
            // Listed functions are always expanded for values: no children is an empty list.
            return List(node, depth, keys);
        case EntryString:
            // The decoded characters are the entry's symbol text; the value text is left empty.
            return NewText(entry->HasSymbolText()  ? entry->GetSymbolText()
                           : entry->HasValueText() ? entry->GetValueText()
                                                   : "");
        // For these kinds the text is the value, and the number serves when there is no text or
        // only an unknown-code text.
        case EntryEnum:
        case EntryBit:
        case EntryFunction:
            return Scalar(entry, true);
        default:
            return Scalar(entry, false);
    }
}

// A number, enum code or bit without a text as the entries give it: an int when no factor scales it and it
// is whole, else its physical value.
PyObject* PlannedNumber(const Ext::PlanValue& v, bool scaled) {
    // Raw 12 with physical value 12.0 gives 12 when unscaled; raw 20 with factor 0.5 stays 10.0.
    // This has to match what Scalar gives, or the type of a value would depend on whether the plan
    // or the entries produced it.
    if (!scaled && static_cast<double>(v.Raw) == v.Phys) return PyLong_FromLongLong(v.Raw);
    return PyFloat_FromDouble(v.Phys);
}

// to_dict from the operation's decode plan, without decoding entries: only when the plan gives exactly
// what the entries would, that is when every parameter has a fixed place, the payload holds them all and
// the entry limit cuts none. Null (no Python error) when the entries are needed, or on a Python error
// (then error is set).
PyObject* PlannedDict(Core::PlanSlot& slot, const uint8_t* data, size_t length, uint32_t maxParams,
                      bool& error) {
    error = false;
    const Ext::DecodePlan& plan = *slot.Plan;
    const std::vector<Ext::PlanLeaf>& leaves = plan.Leaves();
    // The limit is compared as a signed number, so one above the int32 range turns negative and
    // always sends the message to the entries: 0xFFFFFFFF becomes -1, which is below any leaf
    // count. Absent or empty data goes the same way.
    if (!plan.Complete() || !data || length < plan.FixedLength() || length == 0 ||
        static_cast<int64_t>(static_cast<int32_t>(maxParams)) < static_cast<int64_t>(leaves.size()))
        return nullptr;
    // Up to 64 values are decoded into the stack array, which spares an allocation per message;
    // from 65 on the vector is used. It is declared outside the branch because values points into
    // it until the function ends.
    constexpr size_t LocalValues = 64;
    Ext::PlanValue local[LocalValues];
    std::vector<Ext::PlanValue> more;
    Ext::PlanValue* values = local;
    if (plan.MaxValues() > LocalValues) {
        more.resize(plan.MaxValues());
        values = more.data();
    }
    const Ext::PlanResult result = plan.Decode(data, length, values, plan.MaxValues());
    // Anything less than a full set of values is left to the entries, which can also describe a
    // payload that ends early.
    if (result.Short || result.Count != plan.MaxValues()) return nullptr;

    // The dict of each level: the root, then each open record or bit field (borrowed from its parent).
    constexpr uint32_t Levels = MaxParamLevels;
    // Only dicts[0] is an owned reference. The others are kept alive by the dict they were stored
    // in, so releasing root frees the whole structure on every exit.
    PyObject* dicts[Levels];
    // Number of slots in dicts that are valid now. A leaf may only be stored at a level below this
    // count.
    uint32_t open = 1;
    PyObject* root = PyDict_New();
    if (!root) {
        error = true;
        return nullptr;
    }
    dicts[0] = root;
    // Index into values, which runs apart from the leaf index because records have no value of
    // their own. With a record as leaf 0 and two numbers in it, values[0].Leaf is 1 and
    // values[1].Leaf is 2.
    uint32_t next = 0;
    for (size_t i = 0; i < leaves.size(); ++i) {
        const Ext::PlanLeaf& leaf = leaves[i];
        // A leaf deeper than the open groups has no dict to go into, and one at the last level
        // would leave no slot for a group of its own. Both return null with error still false, so
        // ToDict goes on with the entries.
        if (leaf.Level >= open || leaf.Level + 1 >= Levels) {
            Py_DECREF(root);
            return nullptr;
        }
        // Closes the groups deeper than this leaf. After a record at level 0 open is 2 and its
        // fields go to dicts[1]; the next leaf at level 0 sets open back to 1, so the stale slot
        // cannot be reached. That matters when a later leaf of the same name has replaced and
        // freed the earlier dict.
        open = leaf.Level + 1;
        PyObject* value = nullptr;
        // A bit field counts as a group only when the leaf right after it is one of its own bits,
        // which the parent index confirms. Otherwise it is given as a number, as Value does for a
        // bit field without children.
        const bool group = leaf.Kind == EntryRecord ||
                           (leaf.Kind == EntryBitField && i + 1 < leaves.size() &&
                            leaves[i + 1].Kind == EntryBit && leaves[i + 1].Parent == static_cast<int32_t>(i));
        if (leaf.Kind != EntryRecord) {
            // The value must belong to this very leaf; a mismatch would put a number under the
            // wrong name, so the plan is dropped for this message.
            if (next >= result.Count || values[next].Leaf != i) {
                Py_DECREF(root);
                return nullptr;
            }
        }
        if (group) {
            value = PyDict_New();
            // The slot is filled before the null check. That holds because a null dict leaves key
            // null below, and the function returns before any leaf could use the slot.
            dicts[open++] = value;
        } else {
            const Ext::PlanValue& v = values[next];
            // Only enums and bits look up a text for their raw value; -1 means there is none and
            // leads to the number.
            const int32_t text = leaf.Kind == EntryEnum || leaf.Kind == EntryBit ? plan.TextIndex(v.Leaf, v.Raw) : -1;
            if (text >= 0) {
                // The string is made once and stays in the slot for later messages of the same
                // plan. The slot keeps its own reference, so another is added for value, which is
                // released at the end of the loop.
                PyObject*& str = slot.Texts[static_cast<size_t>(text)];
                const std::string& chars = plan.Texts()[static_cast<size_t>(text)].Text;
                if (!str && !IsUnknownCodeText(chars.c_str()))
                    str = PyUnicode_DecodeLatin1(chars.data(), static_cast<Py_ssize_t>(chars.size()), nullptr);
                value = str;
                Py_XINCREF(value);
            }
            // Value is null here for a leaf without a text, for an unknown-code text, or after a
            // failed string creation. Only the last has a Python error set, and that must reach
            // the error path below instead of being hidden by a number.
            if (!value && !PyErr_Occurred()) value = PlannedNumber(v, leaf.HasFactor);
        }
        // A bit field that became a group has used up its value too, though its number is not
        // stored; without this step its bits would be matched against the wrong values.
        if (leaf.Kind != EntryRecord) ++next;
        // Keys are cached by leaf index and shared by all messages of this plan, so the names are
        // decoded only the first time.
        PyObject*& known = slot.Keys[i];
        if (!known && value)
            known = PyUnicode_DecodeLatin1(leaf.Name.data(), static_cast<Py_ssize_t>(leaf.Name.size()), nullptr);
        PyObject* key = value ? known : nullptr;
        Py_XINCREF(key);
        // A null key stands for a failed value as well as a failed key, so this one test catches
        // every Python error of this round. Setting error makes ToDict throw instead of trying the
        // entries with an error pending.
        if (!key || PyDict_SetItem(dicts[leaf.Level], key, value) < 0) {
            Py_XDECREF(key);
            Py_XDECREF(value);
            Py_DECREF(root);
            error = true;
            return nullptr;
        }
        Py_DECREF(key);
        Py_DECREF(value);  // a group's dict lives on in its parent
    }
    return root;
}

// Builds the TreeNode list for the children of a node. The index maps a library entry to its
// position in the entries list, so the tree refers to the very Entry objects that Entries
// returned. A child missing from the index is skipped with everything below it, and past MaxDepth
// the list is empty.
py::object TreeOf(IMsgParamNode* node, const std::unordered_map<IMsgParam*, size_t>& index,
                  const py::list& entries, uint32_t depth) {
    py::list children;
    if (depth <= MaxDepth) {
        uint64_t count = node->GetChildCount();
        for (uint64_t i = 0; i < count; ++i) {
            IMsgParamNode* child = node->GetChild(i);
            if (!child || !child->GetParam()) continue;
            auto found = index.find(child->GetParam());
            if (found == index.end()) continue;
            auto* tree = new TreeNode;
            // The Python object takes ownership at once, so an exception in the lines below frees
            // the node. The raw pointer stays usable while owner holds it.
            py::object owner = py::cast(tree, py::return_value_policy::take_ownership);
            tree->EntryObject = entries[found->second];
            tree->Children = TreeOf(child, index, entries, depth + 1);
            children.append(owner);
        }
    }
    return std::move(children);
}

// The library's tree has no place for the entries inside left-out group entries.
py::list UngroupedTree(IMsg* msg, const py::list& entries) {
    // One parent index per entry, negative for a top-level one: parents of -1, 0, 0, -1 give two
    // top nodes, the first with two children.
    std::vector<int64_t> parents = BapDb::Ext::UngroupedParents(msg);
    py::list top;
    std::vector<TreeNode*> nodes;
    for (size_t i = 0; i < parents.size() && i < entries.size(); ++i) {
        auto* tree = new TreeNode;
        py::object owner = py::cast(tree, py::return_value_policy::take_ownership);
        tree->EntryObject = entries[i];
        // The raw pointers stay valid because each node is held by top or by its parent's Children
        // for as long as the loop runs.
        nodes.push_back(tree);
        // A parent must come before its child, since only nodes already made can be looked up. Any
        // other index puts the entry at the top instead of reading past the vector.
        if (parents[i] >= 0 && static_cast<size_t>(parents[i]) < i)
            nodes[static_cast<size_t>(parents[i])]->Children.append(owner);
        else
            top.append(owner);
    }
    return top;
}

// to_dict runs once per decoded message in most loops: a plain method, without the general dispatcher.
PyObject* FastToDict(PyObject* self, PyObject*) {
    // No C++ exception may leave a function that the interpreter calls through a C pointer. Each
    // one is turned into a Python error, and the null returned after it tells the caller to raise
    // it.
    try {
        return Message::FromPython(self).ToDict().release().ptr();
    } catch (...) {
        SetPythonError();
    }
    return nullptr;
}

// The first line and the "--" after it follow CPython's convention for built-in docstrings: they
// become the text signature and are cut from the visible help.
constexpr const char* ToDictDoc =
    "to_dict($self, /)\n--\n\n"
    "The nested values, as 'bapdb decode --values' prints them: parameter, record and function names to\n"
    "values, arrays and function lists to lists; numbers give their physical value (an int when no factor\n"
    "scales it), enums, bits and listed functions their text, strings their text; error entries are left\n"
    "out. Bits are always expanded; the decode options do not change the values.";

// Has to live as long as the type, because the descriptor made in BindMessage keeps a pointer to
// it and not a copy.
PyMethodDef ToDictMethod = {"to_dict", FastToDict, METH_NOARGS, ToDictDoc};

}  // namespace

// Reads the holder directly, without pybind11's checked conversion. The holder type named here
// must stay the one given to py::class_ in BindMessage, or the memory is read as the wrong type.
// The reference is borrowed from self.
Message& Message::FromPython(PyObject* self) {
    // The method descriptor has checked the type; the holder is the shared_ptr of the binding.
    auto* instance = reinterpret_cast<py::detail::instance*>(self);
    return *instance->get_value_and_holder().holder<std::shared_ptr<Message>>();
}

// Copies the entries on the first call and afterwards returns the same Python list, so the objects
// seen through entries, tree and errors are identical. The cache is marked as filled only at the
// end; if a copy throws, the next call starts anew.
py::list Message::Entries() {
    if (HaveEntries) return EntriesCache;
    py::list out;
    if (Msg) {
        Core::Guard guard(*SharedCore);
        // Must come before GetParams: ToDict or Leaves may have used this message with other flags
        // since.
        Use(Flags);
        IMsgParam* const* params = Msg->GetParams();
        uint64_t count = params ? Msg->GetParamCount() : 0;
        uint32_t flags = Flags;
        for (uint64_t i = 0; i < count; ++i) out.append(py::cast(CopyEntry(params[i], flags)));
    }
    EntriesCache = out;
    HaveEntries = true;
    return out;
}

// Entries runs first, under its own guard, and the library's entries are then matched to that list
// by position. This works because both read the parameters with the same Flags.
py::list Message::Tree() {
    py::list entries = Entries();
    if (!Msg) return py::list();
    Core::Guard guard(*SharedCore);
    Use(Flags);
    // Without group entries the nesting comes from parent indexes instead of the library's tree.
    if (!(Flags & BapDb::AddGroupEntries)) return UngroupedTree(Msg, entries);
    std::unordered_map<IMsgParam*, size_t> index;
    IMsgParam* const* params = Msg->GetParams();
    uint64_t count = params ? Msg->GetParamCount() : 0;
    for (uint64_t i = 0; i < count && i < entries.size(); ++i)
        index.emplace(params[i], static_cast<size_t>(i));
    IMsgParamNode* root = Msg->GetParamTree();
    if (!root) return py::list();
    return TreeOf(root, index, entries, 0);
}

// Gives the same values whatever decode options the message was made with, since the plan ignores
// them and the other path uses ValueFlags instead of Flags. A message without a Msg gives an empty
// dict.
py::dict Message::ToDict() {
    if (!Msg) return py::dict();
    Core::Guard guard(*SharedCore);
    if (Core::PlanSlot* plan = SharedCore->Plan(Key)) {
        bool error = false;
        // A negative length is taken as 0, which PlannedDict declines; cast directly it would
        // become a huge size.
        const int32_t length = Msg->GetDataLength();
        PyObject* planned = PlannedDict(*plan, Msg->GetData(), length > 0 ? static_cast<size_t>(length) : 0,
                                        Msg->GetMaxParams(), error);
        // A null result has two meanings, so the error flag is tested first: a Python error is
        // thrown, while a plain null goes on to the entries.
        if (error) throw py::error_already_set();
        if (planned) return py::reinterpret_steal<py::dict>(planned);
    }
    Use(ValueFlags);
    IMsgParamNode* root = Msg->GetParamTree();
    if (!root) return py::dict();
    KeyCache keys(SharedCore->Keys(Key));
    // Steal throws if Members failed. The reference is released from one wrapper and taken over by
    // the other, so its count stays right.
    return py::reinterpret_steal<py::dict>(Steal(Members(root, 0, keys)).release());
}

// A negative channel or extended LSG means there is none and becomes None; 0 is a real number and
// is kept.
py::dict OriginDict(const BapDb::Ext::TraceOrigin& o) {
    py::dict d;
    d["t"] = o.HasTime ? py::object(py::float_(o.Time)) : py::none();
    d["bus"] = Text(o.BusName);
    d["id"] = o.CanId;
    d["extended"] = o.Extended;
    d["ch"] = o.Channel < 0 ? py::none() : py::object(py::int_(o.Channel));
    d["ext_lsg"] = o.ExtLsg < 0 ? py::none() : py::object(py::int_(o.ExtLsg));
    d["first_frame"] = o.FirstFrame;
    d["last_frame"] = o.LastFrame;
    return d;
}

// Writes one of three shapes: a trace record when the message came from a log, a short object with
// the payload in hex when there is no Msg, and else the decoded message. The latter and a traced
// message with a Msg follow the decode options through Use(Flags).
std::string Message::ToJson() {
    std::string out;
    if (Origin.FromTrace) {
        // The record of 'bapdb trace --json', from the same writer.
        BapDb::Ext::TraceEvent e;
        e.Origin = Origin;
        e.Header.Lsg = static_cast<uint8_t>(Lsg);
        e.Header.Fct = static_cast<uint8_t>(Fct);
        e.Header.OpCode = static_cast<uint8_t>(Op);
        if (!Msg) {
            // Points into this message's own Data without copying, which holds because the record
            // is written before the function returns.
            e.Data = Data.data();
            e.Length = static_cast<uint32_t>(Data.size());
            BapDb::Ext::AppendEventJson(out, e, nullptr);
            return out;
        }
        Core::Guard guard(*SharedCore);
        Use(Flags);
        e.Length = Msg->GetDataLength() > 0 ? static_cast<uint32_t>(Msg->GetDataLength()) : 0;
        BapDb::Ext::AppendEventJson(out, e, Msg);
        return out;
    }
    if (!Msg) {
        // The object is put together by hand because numbers and hex digits need no JSON escaping.
        out = "{\"lsg\":" + std::to_string(Lsg) + ",\"fct\":" + std::to_string(Fct) + ",\"op\":" + std::to_string(Op) +
              ",\"len\":" + std::to_string(Data.size()) + ",\"data\":\"" + BapDb::Ext::LowerHex(Data.data(), Data.size()) +
              "\"}";
        return out;
    }
    Core::Guard guard(*SharedCore);
    Use(Flags);
    BapDb::Ext::AppendMessageJson(out, Msg, 0);
    return out;
}

// Gives one tuple per leaf, with the value chosen in the order text, physical value, raw value. It
// uses its own flag set, so the decode options do not change the rows.
py::list Message::Leaves() {
    py::list out;
    if (!Msg) return out;
    Core::Guard guard(*SharedCore);
    Use(BapDb::Ext::TraceValueFlags);
    std::vector<BapDb::Ext::TraceLeaf> leaves;
    BapDb::Ext::CollectLeaves(Msg, leaves);
    for (const BapDb::Ext::TraceLeaf& leaf : leaves) {
        py::object value = py::none();
        if (leaf.Text)
            value = Text(leaf.Text);
        else if (leaf.HasPhys)
            value = leaf.HasRaw && static_cast<double>(leaf.Raw) == leaf.Phys ? py::object(py::int_(leaf.Raw))
                                                                            : py::object(py::float_(leaf.Phys));
        else if (leaf.HasRaw)
            value = py::int_(leaf.Raw);
        out.append(py::make_tuple(Text(leaf.Path), value, leaf.Unit ? Text(leaf.Unit) : py::none(),
                                  leaf.HasRaw ? py::object(py::int_(leaf.Raw)) : py::none()));
    }
    return out;
}

// Copies the bytes, from Msg when there is one and else from the stored Data. Null or a length of
// 0 or less gives empty bytes, so a negative length is never cast to a size.
py::bytes Message::Payload() {
    if (!Msg) return py::bytes(reinterpret_cast<const char*>(Data.data()), Data.size());
    Core::Guard guard(*SharedCore);
    const uint8_t* data = Msg->GetData();
    int32_t length = Msg->GetDataLength();
    if (!data || length <= 0) return py::bytes("", 0);
    return py::bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
}

// The argument selects the name: 0 for the LSG, 1 for the function, any other value for the
// OpCode.
py::object Message::Names(int which) {
    if (!Msg) return py::none();
    Core::Guard guard(*SharedCore);
    return Text(which == 0 ? Msg->GetLsgName() : which == 1 ? Msg->GetFctName() : Msg->GetOpName());
}

namespace {

void BindEntries(py::module_& m) {
    py::class_<Entry>(
        m, "Entry",
        "One decoded entry of a payload, copied out of the library: it stays valid whatever is "
        "decoded next. Fields an entry does not carry (or the decode options left out) are None.")
        .def_readonly("kind", &Entry::Kind,
                      "'number', 'enum', 'bitfield', 'bit', 'string', 'functionlist', 'function', 'record', "
                      "'array', 'arrayindex', 'statusall' or 'error'")
        .def_readonly("level", &Entry::Level, "nesting level, 0 for top-level parameters")
        .def_readonly("position", &Entry::Position, "byte position in the payload")
        .def_readonly("byte_length", &Entry::ByteLength, "bytes the entry was decoded from")
        .def_readonly("bit_length", &Entry::BitLength, "bits the entry was decoded from")
        .def_readonly("part_type", &Entry::PartType, "0 whole bytes, 1 a bit, 2 low nibble, 3 high nibble")
        .def_readonly("data", &Entry::Data, "the bytes the entry was decoded from")
        .def_readonly("name", &Entry::Name, "parameter name (None without names=True)")
        .def_readonly("value", &Entry::Value, "the value as text (physical value, string)")
        .def_readonly("symbol", &Entry::Symbol,
                      "enum, bit or function text of the value; a string's characters")
        .def_readonly("unit", &Entry::Unit, "unit name of a number")
        .def_readonly("path", &Entry::Path, "dotted parameter path (paths=True)")
        .def_readonly("raw_hex", &Entry::RawHex, "raw value as hexadecimal text (raw_hex=True)")
        .def_readonly("raw", &Entry::Raw, "raw value as an integer")
        .def_readonly("phys", &Entry::Phys, "physical value (raw value times factor)")
        .def_readonly("factor", &Entry::Factor, "scaling factor of a number")
        .def_readonly("array_index", &Entry::ArrayIndex, "element index inside an array")
        .def_readonly("error_code", &Entry::ErrorCode,
                      "for error entries: 1 exceeds the payload, 2 string cut short, 4 bytes left over")
        .def_readonly("marked", &Entry::Marked, "True on errors (except bytes left over) and group entries")
        .def("__repr__", [](const Entry& e) {
            // Shows the most readable form available: the symbol, else the value text, else the
            // raw number. An enum named Mode with the symbol On prints as <Entry enum Mode=On>,
            // and a missing name as a question mark.
            py::str text = py::str("<Entry {} {}={}>")
                               .format(e.Kind, e.Name.is_none() ? py::str("?") : e.Name,
                                       e.Symbol.is_none() ? (e.Value.is_none() ? e.Raw : e.Value) : e.Symbol);
            return text;
        });

    py::class_<TreeNode>(m, "TreeNode",
                         "An entry with the entries nested in it (record fields, array elements, bits).")
        .def_readonly("entry", &TreeNode::EntryObject, "the Entry")
        .def_readonly("children", &TreeNode::Children, "list of TreeNode")
        .def("__repr__", [](const TreeNode& n) {
            return py::str("<TreeNode {} ({} children)>").format(n.EntryObject, py::len(n.Children));
        });
}

}  // namespace

void BindMessage(py::module_& m) {
    // The shared_ptr holder is part of the contract with Message::FromPython, which reads it
    // straight from the instance; change both together.
    py::class_<Message, std::shared_ptr<Message>> message(
        m, "Message",
        "A decoded BAP payload. Its entries stay valid as long as the message, whatever is decoded next; "
        "it keeps what it needs of its Database, which may be closed or collected before it.");
    BindEntries(m);

    message
        .def_property_readonly(
            "lsg", [](Message& msg) { return msg.Lsg; }, "LSG id")
        .def_property_readonly(
            "fct", [](Message& msg) { return msg.Fct; }, "function id")
        .def_property_readonly(
            "op", [](Message& msg) { return msg.Op; }, "OpCode")
        .def_property_readonly(
            "lsg_name", [](Message& msg) { return msg.Names(0); }, "LSG name, or None")
        .def_property_readonly(
            "fct_name", [](Message& msg) { return msg.Names(1); }, "function name, or None")
        .def_property_readonly(
            "op_name", [](Message& msg) { return msg.Names(2); }, "OpCode name, or None")
        .def_property_readonly("data", &Message::Payload, "the payload")
        .def_property_readonly(
            "missing",
            [](Message& msg) {
                py::list out;
                if (msg.Msg)
                    for (const std::string& name : BapDb::Ext::MissingParameters(msg.Msg))
                        out.append(py::str(BapDb::Ext::Latin1ToUtf8(name.c_str())));
                return out;
            },
            "names of the parameters the payload ends before (a short payload); [] when it reaches all")
        .def_property_readonly("entries", &Message::Entries,
                               "the decoded entries in payload order (list of Entry)")
        .def_property_readonly(
            "tree", &Message::Tree,
            "the entries nested by level: a list of TreeNode for the top-level parameters; without\n"
            "group entries (groups=False) the fields of records and arrays are at the top")
        .def_property_readonly(
            "errors",
            [](Message& msg) {
                py::list out;
                // Filters the cached list by the kind text that CopyEntry stored, so the results
                // are the same objects as in entries and the first access decodes them.
                for (py::handle e : msg.Entries())
                    if (py::cast<Entry&>(e).Kind.equal(py::str("error"))) out.append(e);
                return out;
            },
            "the error entries (a payload that does not fit its description)")
        .def_property_readonly(
            "problem",
            [](Message& msg) -> py::object {
                // Three cases: without a Msg the stored reason is given, a plain decode has none,
                // and a traced message asks the core whether its ids are described, where an empty
                // answer means they are.
                if (!msg.Msg) return py::str(msg.Problem);
                if (!msg.Origin.FromTrace) return py::none();
                Core::Guard guard(*msg.SharedCore);
                std::string problem = msg.SharedCore->Undescribed(msg.Lsg, msg.Fct, msg.Op);
                return problem.empty() ? py::object(py::none()) : py::object(Text(problem));
            },
            "traced: why the description cannot decode the message (its LSG, function or OpCode is not "
            "described), else None")
        .def_property_readonly(
            "t",
            [](Message& msg) -> py::object {
                return msg.Origin.HasTime ? py::object(py::float_(msg.Origin.Time)) : py::none();
            },
            "traced: time of the last frame in seconds (None for a log without times or a decode)")
        .def_property_readonly(
            "id",
            [](Message& msg) -> py::object {
                // Depends on the origin and not on the number, as 0 is a possible CAN id.
                return msg.Origin.FromTrace ? py::object(py::int_(msg.Origin.CanId)) : py::none();
            },
            "traced: CAN id")
        .def_property_readonly(
            "ch",
            [](Message& msg) -> py::object {
                return msg.Origin.Channel >= 0 ? py::object(py::int_(msg.Origin.Channel)) : py::none();
            },
            "traced: transport channel 0-3, None for a single frame")
        .def_property_readonly(
            "bus",
            [](Message& msg) -> py::object {
                return msg.Origin.FromTrace ? Text(msg.Origin.BusName) : py::none();
            },
            "traced: the interface or channel name of the log (\"can0\", \"1\")")
        .def_property_readonly(
            "origin",
            [](Message& msg) -> py::object { return msg.Origin.FromTrace ? py::object(OriginDict(msg.Origin)) : py::none(); },
            "traced: where the message came from: t, bus, id, extended, ch, ext_lsg, first_frame, last_frame "
            "(frames of the log counted from 1)")
        .def_property_readonly(
            "values", [](Message& msg) { return msg.ToDict(); }, "the values, as to_dict() gives them")
        .def("leaves", &Message::Leaves,
             "The leaf values in payload order as (path, value, unit, raw) tuples, the rows of 'bapdb trace "
             "--csv'.")
        .def_property_readonly(
            "ext_lsg",
            [](Message& msg) -> py::object {
                return msg.Origin.ExtLsg >= 0 ? py::object(py::int_(msg.Origin.ExtLsg)) : py::none();
            },
            "traced: the extended LSG id the id map gives the CAN id, else None")
        .def("to_json", &Message::ToJson,
             "The message as one JSON object: a traced one the record of 'bapdb trace --json', a decoded one the shape of 'bapdb decode --json'.")
        .def("__len__", [](Message& msg) { return py::len(msg.Entries()); })
        .def("__repr__", [](Message& msg) {
            // Each id is shown by name or, where Names gives None, by number, as in <Message
            // 50.16.4 2 bytes>. The size comes from Payload, so printing a message does not copy
            // its entries.
            return py::str("<Message {}.{}.{} {} bytes>")
                .format(msg.Names(0).is_none() ? py::object(py::int_(msg.Lsg)) : msg.Names(0),
                        msg.Names(1).is_none() ? py::object(py::int_(msg.Fct)) : msg.Names(1),
                        msg.Names(2).is_none() ? py::object(py::int_(msg.Op)) : msg.Names(2),
                        py::len(msg.Payload()));
        });
    // Added directly to the finished type instead of through def, to skip the dispatcher. The
    // descriptor checks that self is of this type before it calls FastToDict, which FromPython
    // relies on.
    PyObject* toDict = PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(message.ptr()), &ToDictMethod);
    if (!toDict || PyObject_SetAttrString(message.ptr(), "to_dict", toDict) < 0)
        throw py::error_already_set();
    // The type holds its own reference after the attribute is set, so the one from
    // PyDescr_NewMethod is given back.
    Py_DECREF(toDict);
}

}  // namespace BapPy
