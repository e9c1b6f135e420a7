// Encoding through the extension library as a host uses it: round trips over a generated description
// (both dialects, every parameter kind), refusals, and the array header derived from the elements.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "DescriptionGenerator.h"
#include "bapdb-ext/Database.h"
#include "bapdb-ext/Encode.h"
#include "bapdb-ext/MessageJson.h"
#include "bapdb/BapDb.h"
#include "support/TestFiles.h"

namespace {

using namespace BapDb;
using namespace BapDb::Ext;
using BapDb::Test::ScratchDir;

const std::string Examples = BAPDB_EXAMPLES_DIR;

// What decode --values asks for.
constexpr uint32_t ValueFlags = ReportLengthErrors | ReportStringTruncation | SetNames | SetValueText |
                                SetSymbolText | SetPhysValue | AddGroupEntries | ExpandBits | ExpandFunctions;

// Lower case without separators, so expected bytes in the tables below must be written the same
// way.
std::string Hex(const std::vector<uint8_t>& bytes) { return LowerHex(bytes.data(), bytes.size()); }

// Holds copies of what the tests compare, because the message they come from is destroyed before
// Decode returns.
struct Decoded {
    std::string Values;  // the values JSON
    struct Entry {
        uint32_t Kind, Position, Bytes, ErrorCode;
    };
    std::vector<Entry> Entries;
};

Decoded Decode(Database& db, uint32_t lsg, uint32_t fct, uint32_t op, const std::vector<uint8_t>& data) {
    Decoded out;
    IMsg* msg = db.Manager()->CreateMsg(NetworkKindBap, 0, lsg, fct, op);
    // Without a message both members stay empty; the round trip asserts that Values is not empty
    // and so notices it.
    if (!msg) return out;
    // Flags and limit are set ahead of the data so that they apply to its decoding. The limit is
    // high to keep large arrays whole: a missing entry could leave a differing byte without an
    // entry that covers it.
    msg->SetFlags(ValueFlags);
    msg->SetMaxParams(100000);
    msg->SetData(data.empty() ? nullptr : data.data(), static_cast<int32_t>(data.size()));
    AppendValuesJson(out.Values, msg);
    IMsgParam* const* params = msg->GetParams();
    for (uint64_t i = 0; i < msg->GetParamCount(); ++i)
        out.Entries.push_back({params[i]->GetKind(), params[i]->GetPosition(), params[i]->GetByteLength(),
                               params[i]->GetErrorCode()});
    db.Manager()->DestroyMsg(msg);
    return out;
}

// Malformed JSON comes back as an ordinary failed result with its own prefix in Reason. A refusal
// case with a typing error in its JSON therefore fails on the message instead of passing for the
// wrong reason.
EncodeResult EncodeJson(Database& db, uint32_t lsg, uint32_t fct, uint32_t op, const std::string& json,
                        bool strict = false) {
    EncodeValues values;
    std::string error;
    EncodeResult result;
    if (!EncodeValues::FromJson(json, values, error)) {
        result.Reason = "bad JSON: " + error;
        return result;
    }
    EncodeOptions options;
    options.Strict = strict;
    return db.Encode(lsg, fct, op, values, options);
}

// --- round trips over the generated description --------------------------------------------------------

class GeneratedRoundTrip : public ::testing::Test {
  protected:
    // Runs once for the suite, since generating and loading are shared by both tests. The outcome
    // is kept in Loaded, which each test asserts before it uses the other members.
    static void SetUpTestSuite() {
        Dir = new ScratchDir;
        CDescriptionGenerator::Options options;
        options.Lsgs = 2;  // the first in the FBlock dialect, the second in the LCU dialect
        options.Functions = 60;
        Description = new GeneratedDescription;
        std::string error;
        // Write is skipped when the scratch directory could not be made.
        Loaded = Dir->Ok() && CDescriptionGenerator(options).Write(Dir->Root(), *Description, error);
        Db = new Database;
        if (!Loaded) return;
        Loaded = Db->AddSwConfig(Description->SwConfigPath).Ok();
        // The first failure sticks: once Loaded is false, the remaining catalogs are not loaded
        // and the tests stop at their first assertion.
        for (const std::string& catalog : Description->CatalogPaths)
            Loaded = Loaded && Db->AddFunctionCatalog(catalog).Ok();
    }
    static void TearDownTestSuite() {
        // Reverse order of creation, so the database is gone before the directory its files were
        // written to. Deleting null is harmless if setup did not get that far.
        delete Db;
        delete Description;
        delete Dir;
    }

    // Static because the suite setup runs before any fixture object exists. Both tests use the
    // same database, so a test must not change it.
    static ScratchDir* Dir;
    static GeneratedDescription* Description;
    static Database* Db;
    static bool Loaded;
};
ScratchDir* GeneratedRoundTrip::Dir = nullptr;
GeneratedDescription* GeneratedRoundTrip::Description = nullptr;
Database* GeneratedRoundTrip::Db = nullptr;
bool GeneratedRoundTrip::Loaded = false;

// Why a payload's bytes may differ after decoding and encoding again while its values stay the same: the
// values do not carry everything the bytes do. The entry that covers the first differing byte tells which.
struct NatureCause {
    uint32_t Kind;  // the entry kind at the first differing byte
    const char* Cause;
    const char* Why;
};
// Searched by entry kind, so a kind should have one row. A difference under a kind that is not
// listed fails the test, which means that a new row accepts a new loss in the round trip.
const NatureCause NatureCauses[] = {
    {EntryBitField, "reserved bits",
     "bits that no bool field describes do not appear in the values; they encode as 0"},
    {EntryEnum, "a code inside a shared text",
     "codes of one range share a text (\"reserved\"); the text encodes as the range's lowest code"},
    {EntryError, "bytes left over", "bytes after the last parameter belong to no value"},
    {EntryString, "a long string prefix",
     "a short string sent with a 2-byte length prefix is encoded with 1 byte"},
    {EntryFunctionList, "a short function list", "a function list of 6 or 7 bytes is encoded with all 8"},
};

TEST_F(GeneratedRoundTrip, DecodingThenEncodingGivesTheSameBytes) {
    ASSERT_TRUE(Loaded);
    std::vector<GeneratedPayload> payloads = Description->Showcase;
    payloads.insert(payloads.end(), Description->StatusPayloads.begin(), Description->StatusPayloads.end());
    // Guards against a generator that yields so little that the loop proves nothing.
    ASSERT_GT(payloads.size(), 100u);
    std::map<std::string, int> byCause;
    size_t exact = 0;
    for (const GeneratedPayload& p : payloads) {
        SCOPED_TRACE(p.Name + " " + std::to_string(p.LsgId) + "/" + std::to_string(p.FctId) + "/" +
                     std::to_string(p.OpCode) + " " + Hex(p.Data));
        Decoded decoded = Decode(*Db, p.LsgId, p.FctId, p.OpCode, p.Data);
        ASSERT_FALSE(decoded.Values.empty());
        EncodeResult encoded = EncodeJson(*Db, p.LsgId, p.FctId, p.OpCode, decoded.Values);
        ASSERT_TRUE(encoded.Ok) << encoded.Message() << "\n" << decoded.Values;
        if (encoded.Data == p.Data) {
            ++exact;
            continue;
        }
        // Not the same bytes: the values must still be the same, and a cause of the table explains it.
        EXPECT_EQ(Decode(*Db, p.LsgId, p.FctId, p.OpCode, encoded.Data).Values, decoded.Values)
            << "encoded " << Hex(encoded.Data);
        // If one byte sequence is the beginning of the other, first ends at the shorter length.
        // For 5 bytes with 1 left over, encoded as 4, it is 4, which lies in the leftover entry.
        size_t first = 0;
        while (first < p.Data.size() && first < encoded.Data.size() && p.Data[first] == encoded.Data[first])
            ++first;
        const Decoded::Entry* covering = nullptr;
        // Entries of single bits and single functions are passed over, because the table of causes
        // knows the bit field or function list as a whole. Where several entries cover the byte,
        // the last one decides.
        for (const Decoded::Entry& e : decoded.Entries)
            if (e.Kind != EntryBit && e.Kind != EntryFunction && e.Position <= first &&
                first < e.Position + e.Bytes)
                covering = &e;
        ASSERT_NE(covering, nullptr) << "byte " << first << " of " << Hex(encoded.Data);
        const NatureCause* cause = nullptr;
        // For an error entry the kind is not enough: bytes left over are an accepted cause, while
        // a length error stays unexplained and fails.
        for (const NatureCause& c : NatureCauses)
            if (c.Kind == covering->Kind && (c.Kind != EntryError || covering->ErrorCode == ErrorBytesLeft))
                cause = &c;
        ASSERT_NE(cause, nullptr) << "entry kind " << covering->Kind << " at byte " << first << ": encoded "
                                  << Hex(encoded.Data);
        ++byCause[cause->Cause];
    }
    std::cout << "[ round trip ] " << exact << " of " << payloads.size() << " payloads give the same bytes";
    for (const auto& c : byCause) std::cout << "; " << c.second << " differ by " << c.first;
    std::cout << "\n";
    // The causes must not explain away nearly everything: of 400 payloads, more than 100 have to
    // come back byte for byte.
    EXPECT_GT(exact, payloads.size() / 4);
}

// A value set of an operation in the shape decoding prints, made from the parameter tree: every value
// within its type and described range, so that decoding gives the same text back.
class ValueMaker {
  public:
    // The same seed gives the same value set, so a failure can be repeated. The engine's sequence
    // is fixed by the C++ standard, and the draws are reduced with % because the results of the
    // standard distributions may differ between libraries.
    ValueMaker(Database& db, uint32_t lsg, uint64_t seed) : Db(db), Lsg(lsg), Rng(seed) {}

    // Returns false if some parameter cannot be given a value; out then holds a broken piece of
    // JSON that the caller must drop.
    bool Operation(const OpInfo& op, std::string& out) {
        out = "{";
        for (size_t i = 0; i < op.Params.size(); ++i) {
            const ParamInfo& p = op.Params[i];
            if (p.Type == "void") continue;
            // Tests what has been written rather than i, since a void parameter in first place
            // writes nothing and would otherwise leave a comma right after the brace.
            if (out.size() > 1) out += ',';
            AppendJsonString(out, p.Name.c_str());
            out += ':';
            // The element count, 1 to 6, is drawn before the header is written, so that the header
            // and the array behind it agree. A header with nothing behind it is filled like any
            // other record.
            if (p.Type == "record" && p.Name == "ArrayHeader" && i + 1 < op.Params.size()) {
                Elements = static_cast<int>(Rng() % 6) + 1;
                if (!Header(p, out)) return false;
            } else if (!Value(p, out)) {
                return false;
            }
        }
        out += '}';
        return true;
    }

  private:
    bool Header(const ParamInfo& h, std::string& out) {
        // The children are used by place: the mode bits, the record address, a number set to 0 and
        // the element count. A header of another shape is given up.
        if (h.Children.size() != 4) return false;
        // Positions not transmitted, 8-bit indices, the record address whose text names every field.
        out += '{';
        AppendJsonString(out, h.Children[0].Name.c_str());
        out += ":{";
        // Every mode bit is written with the text of its cleared state, since decoding prints each
        // of them and the texts are compared exactly.
        for (size_t b = 0; b < h.Children[0].Values.size(); ++b) {
            if (b) out += ',';
            AppendJsonString(out, h.Children[0].Values[b].Name.c_str());
            out += ':';
            AppendJsonString(out, h.Children[0].Values[b].FalseText.c_str());
        }
        out += "},";
        AppendJsonString(out, h.Children[1].Name.c_str());
        out += ':';
        if (h.Children[1].Values.empty()) return false;
        AppendJsonString(out, h.Children[1].Values[0].Text.c_str());
        out += ",\"" + h.Children[2].Name + "\":0,\"" + h.Children[3].Name +
               "\":" + std::to_string(Elements) + "}";
        return true;
    }

    // Appends one value and calls itself for record fields and array elements. False from any
    // depth abandons the whole operation, so text already appended need not be taken back.
    bool Value(const ParamInfo& p, std::string& out) {
        if (p.Type == "number") {
            const int bits = p.BitWidth;
            if (bits <= 0 || bits > 32) return false;
            // The limits of the raw number: a signed nibble gives -8 to 7, an unsigned byte 0 to
            // 255.
            double low = p.Signed ? -std::ldexp(1.0, bits - 1) : 0,
                   high = p.Signed ? std::ldexp(1.0, bits - 1) - 1 : std::ldexp(1.0, bits) - 1;
            // The described range is in physical units, so it is divided by the factor and rounded
            // inwards to whole raw values. The 1e-9 absorbs floating-point error: 0.3 / 0.1 comes
            // out just below 3, and floor alone would lose the raw value 3.
            if (p.HasRange && p.Minimum < p.Maximum) {
                low = std::max(low, std::ceil(p.Minimum / p.Factor - 1e-9));
                high = std::min(high, std::floor(p.Maximum / p.Factor + 1e-9));
            }
            if (low > high) return false;
            // Draws a fraction in millionths with both ends included, so low and high can both
            // occur. For 0 to 255 a draw of 500000 gives floor(127.5) = 127.
            const double raw =
                low + std::floor(static_cast<double>(Rng() % 1000001) / 1000000.0 * (high - low));
            // A whole raw value times the factor is what decoding can give back; a number between
            // two steps would be rounded and print differently.
            AppendJsonNumber(out, raw * p.Factor);
        } else if (p.Type == "enum") {
            // A value whose lowest code decodes to its own text.
            std::vector<const ValueText*> usable;
            for (size_t i = 0; i < p.Values.size(); ++i) {
                // An entry counts as hidden when an earlier one covers its lowest code or has the
                // same text. After 0 to 5 "low", neither 3 "x" nor 9 "low" could make the round
                // trip.
                bool first = true;
                for (size_t j = 0; j < i; ++j)
                    first = first &&
                            !(p.Values[j].Min <= p.Values[i].Min && p.Values[i].Min <= p.Values[j].Max) &&
                            p.Values[j].Text != p.Values[i].Text;
                if (first && !p.Values[i].Text.empty()) usable.push_back(&p.Values[i]);
            }
            if (usable.empty()) return false;
            AppendJsonString(out, usable[Rng() % usable.size()]->Text.c_str());
        } else if (p.Type == "string") {
            // The last three characters are single bytes above 0x7f, which brings text outside
            // ASCII into the round trip.
            static const char letters[] =
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz 0123456789\xe4\xf6\xfc";
            std::string text;
            // Lengths run from 0 to 39, so the empty string occurs too.
            const size_t n = Rng() % 40;
            // The - 1 leaves out the literal's terminating zero, which would cut the text short at
            // c_str().
            for (size_t i = 0; i < n; ++i) text += letters[Rng() % (sizeof letters - 1)];
            AppendJsonString(out, text.c_str());
        } else if (p.Type == "bitfield") {
            // A bit field without described bits is written as a plain number. From 16 bits on the
            // value is capped at 65535, which also avoids shifting 1u by 32, undefined in C++; 8
            // bits give 0 to 255.
            if (p.Values.empty()) {
                AppendJsonNumber(
                    out, static_cast<double>(Rng() % (p.BitWidth >= 16 ? 65536 : (1u << p.BitWidth))));
                return true;
            }
            out += '{';
            for (size_t b = 0; b < p.Values.size(); ++b) {
                if (b) out += ',';
                AppendJsonString(out, p.Values[b].Name.c_str());
                out += ':';
                const bool set = Rng() % 2 == 1 && p.Values[b].Text != p.Values[b].FalseText;
                AppendJsonString(out, (set ? p.Values[b].Text : p.Values[b].FalseText).c_str());
            }
            out += '}';
        } else if (p.Type == "record") {
            out += '{';
            bool first = true;
            for (const ParamInfo& field : p.Children) {
                if (!first) out += ',';
                first = false;
                AppendJsonString(out, field.Name.c_str());
                out += ':';
                if (!Value(field, out)) return false;
            }
            out += '}';
        } else if (p.Type == "array") {
            if (p.Children.empty()) return false;
            out += '[';
            // Uses the count that Header wrote. The first child describes the elements, so each
            // one is made from the same description with new draws.
            for (int e = 0; e < Elements; ++e) {
                if (e) out += ',';
                if (!Value(p.Children[0], out)) return false;
            }
            out += ']';
        } else if (p.Type == "functionlist") {
            // Some functions of the LSG, in id order as decoding lists them.
            out += '[';
            bool first = true;
            for (const FctInfo& f : Db.Functions(Lsg)) {
                // One draw decides for each function, so the list can also come out empty.
                if (Rng() % 2) continue;
                if (!first) out += ',';
                first = false;
                AppendJsonString(out, f.Name.c_str());
            }
            out += ']';
        } else {
            // A type unknown here makes the caller skip the value set. The count by type at the
            // end of the test keeps this from hiding a whole listed type.
            return false;
        }
        return true;
    }

    Database& Db;
    uint32_t Lsg;
    std::mt19937_64 Rng;
    // Set by Operation when it meets an array header; an array without one before it gets a single
    // element.
    int Elements = 1;
};

TEST_F(GeneratedRoundTrip, EncodingThenDecodingGivesTheSameValues) {
    ASSERT_TRUE(Loaded);
    // The first LSG of each dialect: every function's operations with parameters.
    std::vector<uint32_t> lsgs;
    // Compares with the last id alone, which relies on the payloads being grouped by LSG. If they
    // were mixed, ids would repeat and the size check below would fail.
    for (const GeneratedPayload& p : Description->StatusPayloads)
        if (lsgs.empty() || lsgs.back() != p.LsgId) lsgs.push_back(p.LsgId);
    ASSERT_EQ(lsgs.size(), 2u);
    size_t sets = 0;
    std::map<std::string, size_t> byType;
    for (uint32_t lsg : lsgs) {
        for (const FctInfo& listed : Db->Functions(lsg)) {
            FctInfo fct;
            // The list supplies the ids; the operations and their parameters are read from this
            // separately filled description.
            ASSERT_TRUE(Db->Function(lsg, listed.Id, fct));
            if (fct.Id == 1) continue;  // StatusAll: its shares are the other functions' Status values
            for (const OpInfo& op : fct.Ops) {
                if (op.Params.empty()) continue;
                for (uint64_t seed = 1; seed <= 3; ++seed) {
                    // Keeps the seeds of one LSG apart: function ids go up to 63 and OpCodes to 7,
                    // so the last two terms reach at most 63 * 8 + 7 = 511, below the step of 1000
                    // between seeds.
                    ValueMaker maker(*Db, lsg, seed * 1000 + fct.Id * 8 + op.OpCode);
                    std::string json;
                    if (!maker.Operation(op, json)) continue;
                    SCOPED_TRACE(fct.Name + " " + op.Name + " " + json);
                    // Strict mode refuses a set with a value missing, so success also shows that
                    // ValueMaker covered the whole operation.
                    EncodeResult encoded = EncodeJson(*Db, lsg, fct.Id, op.OpCode, json, true);
                    ASSERT_TRUE(encoded.Ok) << encoded.Message();
                    // Compares text, not meaning: the order of keys, the number format and the
                    // spelling of enum texts must match what decoding prints.
                    EXPECT_EQ(Decode(*Db, lsg, fct.Id, op.OpCode, encoded.Data).Values, json)
                        << Hex(encoded.Data);
                    ++sets;
                    // Counts the operation's own parameters; fields inside records and array
                    // elements are not included.
                    for (const ParamInfo& p : op.Params) ++byType[p.Type];
                }
            }
        }
    }
    std::cout << "[ round trip ] " << sets << " generated value sets encoded and decoded back";
    for (const auto& t : byType) std::cout << "; " << t.first << " " << t.second;
    std::cout << "\n";
    // Sets that could not be made were skipped silently, so each of these types must have come
    // through at least once. Indexing the map gives 0 for a type that was not met.
    for (const char* type : {"number", "enum", "string", "bitfield", "record", "array", "functionlist"})
        EXPECT_GT(byType[type], 0u) << type;
}

// --- the examples ---------------------------------------------------------------------------------------

class ExampleEncoding : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // loaded database. Each test loads its own.
        ASSERT_TRUE(Db.AddSwConfig(Examples + "/Config.xml").Ok());
        ASSERT_TRUE(Db.AddFunctionCatalog(Examples + "/Radio_Telephone_FBlock.xml").Ok());
        ASSERT_TRUE(Db.AddFunctionCatalog(Examples + "/Climate_LCU.xml").Ok());
    }
    // Builds the values from pairs of path and text. Even numbers arrive as text, and the
    // parameter's description decides how "7" or "dab" is read. A path that is refused is recorded
    // as a failure, and the remaining pairs are still applied.
    EncodeResult Assigned(uint32_t lsg, uint32_t fct, uint32_t op,
                          const std::vector<std::pair<std::string, std::string>>& assignments,
                          bool strict = false) {
        EncodeValues values;
        std::string error;
        for (const auto& a : assignments) EXPECT_TRUE(values.Assign(a.first, a.second, error)) << error;
        EncodeOptions options;
        options.Strict = strict;
        return Db.Encode(lsg, fct, op, values, options);
    }
    Database Db;
};

constexpr uint32_t Radio = 0x2A, Telephone = 0x28, Climate = 0x25;

struct Refusal {
    const char* What;
    uint32_t Lsg, Fct, Op;
    const char* Json;
    // Without it, values left out are encoded as raw 0; with it, each missing parameter or bit is
    // refused by name.
    bool Strict;
    const char* Message;  // the whole message: path and reason
};

TEST_F(ExampleEncoding, RefusesWhatDecodingCouldNotGiveBack) {
    const std::string tooLong(32768, 'x');
    const std::string longJson = "{\"CallerName\":\"" + tooLong + "\"}";
    std::string manyContacts = "{\"ArrayHeader\":{\"Mode_UN\":{\"IndexSize\":\"8 bits\"}},\"Contacts\":[";
    for (int i = 0; i < 256; ++i) manyContacts += std::string(i ? "," : "") + "{\"Name\":\"A\"}";
    manyContacts += "]}";
    std::string thousand = "{\"Contacts\":[";
    for (int i = 0; i < 1001; ++i) thousand += std::string(i ? "," : "") + "{\"Name\":\"A\"}";
    thousand += "]}";
    const Refusal cases[] = {
        {"above the type", Radio, 0x10, 4, R"({"Volume":256})", false,
         "Volume: 256 is outside the range of an unsigned 1-byte number (raw 0 to 255)"},
        {"negative unsigned", Radio, 0x10, 4, R"({"Volume":-1})", false,
         "Volume: -1 is outside the range of an unsigned 1-byte number (raw 0 to 255)"},
        {"outside the described range", Radio, 0x11, 4, R"({"Frequency":108.05})", false,
         "Frequency: 108.05 is outside the described range 87.5 to 108"},
        {"outside the described range before rounding", Radio, 0x15, 4, R"({"Bass":6.9,"Treble":0,"Balance":0})",
         false, "Bass: 6.9 is outside the described range -6 to 6"},
        {"a number too large for a double", Radio, 0x10, 4, R"({"Volume":1e999})", false,
         "Volume: 1e999 is outside the range of an unsigned 1-byte number (raw 0 to 255)"},
        {"scaled beyond the type", Climate, 0x10, 4, R"({"Temperature":1e9})", false,
         "Temperature: 1e9 is outside the range of a signed 2-byte number (raw -32768 to 32767, so -3276.8 "
         "to "
         "3276.7 with factor 0.1)"},
        {"signed nibble", Radio, 0x15, 4, R"({"Bass":16})", false,
         "Bass: 16 is outside the range of a signed nibble number (raw -8 to 7, so -16 to 14 with factor 2)"},
        {"not a number", Radio, 0x10, 4, R"({"Volume":"loud"})", false, "Volume: 'loud' is not a number"},
        {"unknown enum text", Radio, 0x13, 4, R"({"Band":"LW"})", false,
         "Band: 'LW' is none of the enum's texts ('FM', 'AM', 'DAB', 'reserved') and no code"},
        {"enum code beyond its width", Radio, 0x13, 4, R"({"Band":256})", false,
         "Band: 256 is outside the codes of a 1-byte enum (0 to 255)"},
        {"string too long", Telephone, 0x10, 4, longJson.c_str(), false,
         "CallerName: too long: 32768 characters, where the length prefix holds at most 32767"},
        {"unknown bit", Radio, 0x14, 4, R"({"TrafficFlags":{"Bit7":"Set"}})", false,
         "TrafficFlags: unknown bit 'Bit7' (its bits are: Bit0, Bit1, Bit4, Bit5)"},
        {"bit text of neither state", Radio, 0x14, 4, R"({"TrafficFlags":{"Bit0":"maybe"}})", false,
         "TrafficFlags.Bit0: 'maybe' is neither 'Traffic programme' nor 'No traffic programme' (nor 1 or 0)"},
        {"array longer than its 8-bit index allows", Telephone, 0x12, 4, manyContacts.c_str(), false,
         "ArrayHeader.Elements: 256 does not fit an 8-bit array index (0 to 255)"},
        {"more elements than decoding reads", Telephone, 0x12, 4, thousand.c_str(), false,
         "Contacts: 1001 elements, and decoding reads at most 1000"},
        {"field not sent with the record address", Telephone, 0x12, 4,
         R"({"ArrayHeader":{"RecordAddress":"Name"},"Contacts":[{"Name":"A","Number":"1"}]})", false,
         "Contacts[0]: 'Number' is not transmitted with record address 1"},
        {"a field no record address has is unknown", Telephone, 0x12, 4,
         R"({"Contacts":[{"Name":"x"},{"Nam":"y"}]})", false, "Contacts[1]: unknown field 'Nam'"},
        {"unknown field", Radio, 0x10, 4, R"({"Volume":3,"Treble":1})", false,
         "unknown parameter 'Treble' (the operation has: Volume)"},
        {"unknown parameter of several", Climate, 0x11, 4, R"({"Level":1,"Colour":2})", false,
         "unknown parameter 'Colour' (the operation has: Level, AirDistribution, Speed)"},
        {"missing field in strict mode", Climate, 0x11, 4, R"({"Level":1,"Speed":2})", true,
         "AirDistribution: no value given (strict mode asks for every one)"},
        {"missing bit in strict mode", Radio, 0x14, 4, R"({"TrafficFlags":{"Bit0":1}})", true,
         "TrafficFlags.Bit1: no value given (strict mode asks for every one)"},
        {"share of a function not listed", Radio, 1, 4,
         R"({"FunctionList":{"FunctionList":["Volume"]},"Band":{"Band":"FM"}})", false,
         "Band: not in the function list, so its share is not transmitted"},
        {"unknown function in a function list", Radio, 3, 4, R"({"FunctionList":["Volume","Nothing"]})",
         false, "FunctionList[1]: 'Nothing' is neither a function of this LSG nor a function id 0 to 63"},
        {"number given an object", Climate, 0x11, 4, R"({"Level":{"x":1}})", false,
         "Level: an object is not a number"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.What);
        EncodeResult result = EncodeJson(Db, c.Lsg, c.Fct, c.Op, c.Json, c.Strict);
        EXPECT_FALSE(result.Ok) << Hex(result.Data);
        EXPECT_FALSE(result.Reason.empty());
        if (*c.Message) {
            EXPECT_EQ(result.Message(), c.Message);
        }
    }
}

// The expected bytes can be worked out by hand. Frequency 107.5 in steps of 0.05 is 2150 = 0x0866,
// sent low byte first as 6608, and 107.52 gives 2150.4, which rounds to the same. Flags 19 = 16 +
// 2 + 1 equals bits 0, 1 and 4, so 13. Bass 4 and Treble -2 are halved to 2 and -1, the nibbles 2
// and f, and Balance -3 is the byte fd.
TEST_F(ExampleEncoding, BuildsWhatTheExamplesDecode) {
    struct Case {
        uint32_t Lsg, Fct, Op;
        // The order of the pairs is free: the last case gives both temperatures before the
        // positions, yet each position is sent ahead of its temperature.
        std::vector<std::pair<std::string, std::string>> Assignments;
        const char* Hex;
    };
    // In the array cases the first byte gains 40 when positions are sent and 80 when indices have
    // 16 bits, then follow the start and the element count. Position 5 gives 40 05 01 and again 05
    // before the element; position 300 = 0x012c gives c0 2c01 0100 and again 2c01. In a function
    // list id 0 is the top bit of the first byte: ids 1 to 3 make 70, and Volume, id 16, makes the
    // 80 in the third byte.
    const Case cases[] = {
        {Radio, 0x11, 4, {{"Frequency", "107.5"}}, "6608"},
        {Radio, 0x11, 4, {{"Frequency", "107.52"}}, "6608"},  // the nearest step
        {Radio, 0x13, 4, {{"Band", "dab"}}, "02"},
        {Radio, 0x13, 4, {{"Band", "7"}}, "07"},
        {Radio, 0x14, 4, {{"TrafficFlags", "19"}}, "13"},
        {Radio,
         0x14,
         4,
         {{"TrafficFlags.Bit0", "Traffic programme"},
          {"TrafficFlags.Bit1", "1"},
          {"TrafficFlags.Bit4", "set"}},
         "13"},
        {Radio, 0x15, 4, {{"Bass", "4"}, {"Treble", "-2"}, {"Balance", "-3"}}, "2ffd"},
        {Radio, 0x10, 4, {}, "00"},  // left out: raw 0
        {Radio, 3, 4, {{"FunctionList", R"(["GetAll","bap_config",3,"Volume"])"}}, "7000800000000000"},
        {Telephone, 0x10, 4, {{"CallerName", "J. Schmidt"}}, "0a4a2e205363686d696474"},
        // The header follows from the elements: 8-bit, no positions, the address that sends Name.
        {Telephone,
         0x12,
         4,
         {{"Contacts[0].Name", "Anna"}, {"Contacts[1].Name", "Ben"}},
         "01000204416e6e610342656e"},
        // Positions given: transmitted, and 16-bit once one needs it; the first one is the start.
        {Telephone,
         0x12,
         4,
         {{"Contacts[0].Pos", "5"},
          {"Contacts[0].Name", "Carl"},
          {"Contacts[0].Number", "12345"},
          {"Contacts[0].Type", "Home"}},
         "40050105044361726c053132333435"
         "01"},
        {Telephone,
         0x12,
         4,
         {{"Contacts[0].Pos", "300"},
          {"Contacts[0].Name", "Carl"},
          {"Contacts[0].Number", "12345"},
          {"Contacts[0].Type", "Home"}},
         "c02c0101002c01044361726c05313233343501"},
        {Climate,
         0x14,
         4,
         {{"Presets[0].Temperature", "22.5"},
          {"Presets[1].Temperature", "21"},
          {"Presets[0].Pos", "0"},
          {"Presets[1].Pos", "1"}},
         "41000200e10001d200"},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const auto& a : c.Assignments) label += a.first + "=" + a.second + " ";
        SCOPED_TRACE(label);
        EncodeResult result = Assigned(c.Lsg, c.Fct, c.Op, c.Assignments);
        ASSERT_TRUE(result.Ok) << result.Message();
        EXPECT_EQ(Hex(result.Data), c.Hex);
    }
}

TEST_F(ExampleEncoding, AFunctionWithoutANameKeepsItsIdInTheValues) {
    EncodeResult encoded = EncodeJson(Db, Radio, 3, 4, R"({"FunctionList":[8,"Volume"]})");
    ASSERT_TRUE(encoded.Ok) << encoded.Message();
    // Id 8 is the top bit of the second byte and Volume, id 16, that of the third.
    EXPECT_EQ(Hex(encoded.Data), "0080800000000000");
    const std::string values = Decode(Db, Radio, 3, 4, encoded.Data).Values;
    // Function 8 has no name to print, so it appears as a number. Dropping it would lose its bit
    // when the values are encoded again, which the next check would show.
    EXPECT_EQ(values, R"({"FunctionList":[8,"Volume"]})");
    EXPECT_EQ(EncodeJson(Db, Radio, 3, 4, values).Data, encoded.Data);
}

TEST(EncodeValues, RejectsMalformedInput) {
    // Each text breaks one rule: no object at the top, a missing value, a trailing comma, text
    // behind the end, a malformed number. The euro sign is refused both as an escape and as UTF-8
    // bytes, and ff cannot occur in UTF-8 at all.
    const char* badJson[] = {"",
                             "[1]",
                             "{\"a\":}",
                             "{\"a\":1,}",
                             "{\"a\":\"\\u20ac\"}",
                             "{\"a\":\"\xe2\x82\xac\"}",
                             "{\"a\":1} x",
                             "{\"a\":\"\xff\"}",
                             "{\"a\":01x}"};
    for (const char* json : badJson) {
        SCOPED_TRACE(json);
        EncodeValues values;
        std::string error;
        EXPECT_FALSE(EncodeValues::FromJson(json, values, error));
        EXPECT_FALSE(error.empty());
    }
    // The parser has to stop at a depth limit, before nesting of this size could exhaust the
    // stack. The brackets are also left open, so the check on the message makes sure that depth is
    // what was reported.
    std::string deep(100000, '[');
    EncodeValues values;
    std::string error;
    EXPECT_FALSE(EncodeValues::FromJson("{\"a\":" + deep, values, error));
    EXPECT_NE(error.find("too deep"), std::string::npos) << error;

    // The whole message is compared, with the path quoted in it. Index 4096 is one above the
    // highest allowed.
    const std::pair<const char*, const char*> badPaths[] = {
        {"", "bad path '': it starts with a parameter name"},
        {"[0]", "bad path '[0]': it starts with a parameter name"},
        {"a.", "bad path 'a.': a name is missing after '.'"},
        {"a[x]", "bad path 'a[x]': an index is a number"},
        {"a[4096]", "bad path 'a[4096]': an index is at most 4095"},
        {"a..b", "bad path 'a..b': a name is missing"},
    };
    std::string deepPath = "a";
    for (int i = 0; i < 100000; ++i) deepPath += ".a";
    for (const auto& c : badPaths) {
        // A new object for each path, so nothing left by a refused assignment can influence the
        // next one.
        EncodeValues v;
        EXPECT_FALSE(v.Assign(c.first, "1", error));
        EXPECT_EQ(error, c.second);
    }
    EncodeValues deepValues;
    // The path has 100001 steps against a limit of 200, and has to be refused for its length.
    EXPECT_FALSE(deepValues.Assign(deepPath, "1", error));
    EXPECT_NE(error.find("a path has at most 200 steps"), std::string::npos);
    // A path takes one value: the second is refused rather than replacing the first. After a.b the
    // name a holds named fields, so a[0] cannot make it an array as well.
    EncodeValues twice;
    EXPECT_TRUE(twice.Assign("a.b", "1", error));
    EXPECT_FALSE(twice.Assign("a.b", "2", error));
    EXPECT_EQ(error, "a.b is given more than once");
    EXPECT_FALSE(twice.Assign("a[0]", "2", error));
}

}  // namespace
