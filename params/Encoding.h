// Encoding, the inverse of decoding: a nested value set becomes payload bytes. The value set has the shape
// the decoded values are printed in (records and operations as objects of names, arrays and function lists
// as lists, each leaf a number or a text), so decoded values can be edited and encoded again.
#ifndef BAPDB_PARAMS_ENCODING_H
#define BAPDB_PARAMS_ENCODING_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace BapDb {

class CDbParam;
class CNodeList;
class CDbParamArray;
class IDbNode;

// One value of a value set. Texts are ISO-8859-1, as the description's texts are.
struct CEncodeValue {
    enum Kind : uint8_t { Absent, Number, Text, Object, List };
    Kind Type = Absent;
    double Num = 0.0;
    // Text; for a number its literal when it has one, so integers beyond 2^53 stay exact.
    std::string Str;
    std::vector<std::pair<std::string, CEncodeValue>> Members;
    std::vector<CEncodeValue> Items;

    bool IsAbsent() const { return Type == Absent; }
};

// Members of an object value, each taken at most once, so that what nobody asked for can be named.
class CMemberCursor {
  public:
    explicit CMemberCursor(const CEncodeValue* object);
    // The first member not yet taken with this name (exactly, else ignoring case), or null.
    const CEncodeValue* Take(const std::string& name);
    // Name of the first member nobody took, or null.
    const std::string* FirstLeftOver() const;

  private:
    bool IsTaken(size_t i) const { return Count <= 64 ? (Small >> i) & 1 : static_cast<bool>(Large[i]); }
    void SetTaken(size_t i) {
        if (Count <= 64)
            Small |= uint64_t{1} << i;
        else
            Large[i] = true;
    }

    const CEncodeValue* Object;
    size_t Count;
    uint64_t Small = 0;  // taken members of an object of up to 64, without allocating
    std::vector<bool> Large;
    size_t Hint = 0;
};

// The bytes of an encoding: appends stay inline, the storage grows rarely and can be kept across
// encodings (Storage is swapped in and out; its size is the capacity).
class CByteOut {
  public:
    size_t size() const { return Size; }
    const uint8_t* data() const { return Storage.data(); }
    uint8_t& back() { return Storage[Size - 1]; }
    uint8_t& operator[](size_t i) { return Storage[i]; }
    void clear() { Size = 0; }
    void push_back(uint8_t byte) {
        Room(1);
        Storage[Size++] = byte;
    }
    void append(const uint8_t* bytes, size_t n) {
        Room(n);
        for (size_t i = 0; i < n; ++i) Storage[Size + i] = bytes[i];
        Size += n;
    }
    void append(const char* bytes, size_t n) { append(reinterpret_cast<const uint8_t*>(bytes), n); }
    void zeros(size_t n) {
        Room(n);
        for (size_t i = 0; i < n; ++i) Storage[Size + i] = 0;
        Size += n;
    }

    std::vector<uint8_t> Storage;

  private:
    void Room(size_t n) {
        if (Storage.size() - Size < n) Storage.resize(Size + n < 64 ? 64 : 2 * (Size + n));
    }
    size_t Size = 0;
};

// State of one encoding: the bytes written so far, the nibble position, the array transfer layout as the
// header fixed it, and the first failure with the path where it happened.
class CEncodeContext {
  public:
    CByteOut Out;
    int32_t NibbleState = 1;  // 1: the next nibble starts a new byte; 0: the last byte's low nibble is free
    bool Strict = false;      // a value left out is an error instead of raw 0
    uint8_t RecordAddress = 255;
    uint8_t PosTransmitted = 1;
    uint8_t IndexSize16 = 1;
    uint64_t StatusFunctions = 0;  // bit k: function id k is in the last function list encoded
    IDbNode* Lsg = nullptr;        // for function names in function lists

    // The array an array header belongs to, with its value, while the header is being encoded; and the
    // header fields that were derived rather than given (element positions then count from Start).
    const CDbParamArray* HeaderArray = nullptr;
    const CEncodeValue* HeaderArrayValue = nullptr;
    int64_t ArrayStart = 0;
    int64_t ElementIndex = 0;  // of the array element being encoded

    // Steps of the value being encoded (names of the description, element indices); the text,
    // "Contacts[1].Name", is made only for a failure.
    struct PathStep {
        const std::string* Name;  // null for an index
        size_t Index;
    };
    static constexpr size_t MaxPathSteps = 256;  // beyond: still counted, not kept
    PathStep Steps[MaxPathSteps];
    size_t Depth = 0;
    std::string PathText() const;
    bool Failed = false;
    std::string ErrorPath;
    std::string ErrorText;

    // Records the first failure at the current path (a field name appended when given); returns false.
    bool Fail(const std::string& reason, const std::string& field = std::string());
    // A value left out: true (raw 0 follows) unless strict, where it fails.
    bool Missing();

    // A nibble (high first), or whole bytes; false (with the failure) for bytes that would start inside a
    // byte whose high nibble alone is taken.
    void PutNibble(uint8_t value);
    bool PutBytes(const uint8_t* bytes, size_t n);
    bool PutLE(uint64_t value, uint32_t n) {
        if (NibbleState != 1) return NotAtByteBoundary("a whole-byte parameter");
        uint8_t bytes[8];
        for (uint32_t i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        Out.append(bytes, n < 8 ? n : 8);
        if (n > 8) Out.zeros(n - 8);
        return true;
    }
    bool AtByteBoundary(const char* what) { return NibbleState == 1 || NotAtByteBoundary(what); }
    bool NotAtByteBoundary(const char* what);
    // Fills the free low nibble with 0.
    void CompleteByte() { NibbleState = 1; }
};

// Keeps the path of a child for as long as it is encoded.
class CPathScope {
  public:
    CPathScope(CEncodeContext& context, const std::string& name) : Context(context) { Push(&name, 0); }
    CPathScope(CEncodeContext& context, size_t index) : Context(context) { Push(nullptr, index); }
    ~CPathScope() { --Context.Depth; }
    CPathScope(const CPathScope&) = delete;
    CPathScope& operator=(const CPathScope&) = delete;

  private:
    void Push(const std::string* name, size_t index) {
        if (Context.Depth < CEncodeContext::MaxPathSteps) Context.Steps[Context.Depth] = {name, index};
        ++Context.Depth;
    }
    CEncodeContext& Context;
};

// Equal, for the short names of parameters (inline: it runs once per value).
inline bool SameName(const std::string& a, const std::string& b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return false;
    return true;
}
// A number value of an integer (its literal kept).
CEncodeValue NumberValue(int64_t number);
// A text as failures quote it: in single quotes, cut after 60 characters.
std::string Quoted(const std::string& text);
// Equal ignoring ASCII case.
bool SameTextIgnoringCase(const std::string& a, const std::string& b);
// A number value, or a text that reads whole as a decimal (or "0x"/"0b" integer) number.
bool ReadNumber(const CEncodeValue& value, double& number);
// An integer value within 64 bits (a number with no fraction, or an integer text).
bool ReadIntegerText(const CEncodeValue& value, int64_t& number, bool& negative, uint64_t& magnitude);
inline bool ReadInteger(const CEncodeValue& value, int64_t& number, bool& negative, uint64_t& magnitude) {
    // A number that is exact as a double needs no second look at its literal.
    if (value.Type == CEncodeValue::Number && value.Num >= -9.0e15 && value.Num <= 9.0e15) {
        number = static_cast<int64_t>(value.Num);
        if (static_cast<double>(number) == value.Num) {
            negative = number < 0;
            magnitude = static_cast<uint64_t>(negative ? -number : number);
            return true;
        }
    }
    return ReadIntegerText(value, number, negative, magnitude);
}

// Encodes a list of parameters (an operation's or a record's fields) from an object value: each takes the
// member of its name, an array header also sees the array after it, and members nobody took are errors.
// The list holds CDbParam nodes from index first on; with stopAtGap an empty slot ends it.
bool EncodeParamSequence(CEncodeContext& context, const CNodeList& params, uint64_t first, bool stopAtGap,
                         const CEncodeValue* value, const char* ownerKind);

}  // namespace BapDb

#endif
