// Sample payloads of the generated functions: values every parameter accepts, so that they decode
// without error entries.
#include <algorithm>

#include "DescriptionModel.h"

namespace BapDb {
namespace Gen {

namespace {

// Packs 4-bit values two to a byte, high half first: Nibble(4) and then Nibble(0) give the single
// byte 0x40. Pending says that the low half of the last byte is still open.
class PayloadWriter {
  public:
    void Nibble(uint32_t v) {
        if (!Pending) {
            Bytes.push_back(static_cast<uint8_t>((v & 0xF) << 4));
        } else {
            Bytes.back() |= static_cast<uint8_t>(v & 0xF);
        }
        Pending = !Pending;
    }
    // Appends the low n bytes of v, lowest first: Le(0x1234, 2) adds 0x34, then 0x12. n is at most
    // 8, the width of v.
    void Le(uint64_t v, uint32_t n) {
        for (uint32_t k = 0; k < n; ++k) Bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
    }
    std::vector<uint8_t> Bytes;
    bool Pending = false;
};

const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz0123456789";

// Records and arrays recurse into their fields. Values are drawn in parameter order, so an added
// or removed draw changes what follows in the payload.
void WriteSample(Random& rng, const Param& p, PayloadWriter& out, uint32_t arrayElements,
                 uint32_t stringLength) {
    switch (p.Kind) {
        case ParamKind::Number:
        case ParamKind::BitField:
            if (Bases[p.Type].Nibble) {
                out.Nibble(rng.Below(16));
            } else {
                out.Le(rng.Next(), Bases[p.Type].Bytes);
            }
            break;
        case ParamKind::Enum: {
            // A described code, most of the time.
            const EnumValue& v = p.Values[rng.Below(static_cast<uint32_t>(p.Values.size()))];
            // The + 1 makes Max reachable and keeps the bound above zero for a single code: 3 to 5
            // calls Below(3), 7 to 7 calls Below(1).
            uint32_t code = v.Min + rng.Below(std::min<uint32_t>(v.Max - v.Min, 1000) + 1);
            if (Bases[p.Type].Nibble) {
                out.Nibble(code);
            } else {
                out.Le(code, Bases[p.Type].Bytes);
            }
            break;
        }
        case ParamKind::String: {
            // A given stringLength overrides the MaxSize bound. It has to fit the one length byte
            // written next, so 255 at most.
            uint32_t n = stringLength ? stringLength : rng.Between(1, std::min<uint32_t>(p.MaxSize, 24));
            out.Le(n, 1);
            // The - 1 keeps the terminating null of Letters out of the draw.
            for (uint32_t k = 0; k < n; ++k)
                out.Bytes.push_back(static_cast<uint8_t>(Letters[rng.Below(sizeof Letters - 1)]));
            break;
        }
        case ParamKind::Record:
            // The 0 lets strings inside a record pick their own length; stringLength applies to
            // top-level parameters only.
            for (const Param& f : p.Fields) WriteSample(rng, f, out, arrayElements, 0);
            break;
        case ParamKind::ArrayHeader:
            out.Nibble(0x4);  // element positions transmitted, 8-bit indices
            out.Nibble(0);    // record address 0: every field
            out.Le(0, 1);
            // One byte, so at most 255; the Array case writes the same number of elements.
            out.Le(arrayElements, 1);
            break;
        case ParamKind::Array:
            for (uint32_t i = 0; i < arrayElements; ++i) {
                out.Le(i, 1);
                for (const Param& f : p.Fields) WriteSample(rng, f, out, arrayElements, 0);
            }
            break;
    }
}

}  // namespace

std::vector<uint8_t> OpSample(const Function& f, uint32_t opCode, uint64_t seed, uint32_t stringLength) {
    Random rng(seed);
    PayloadWriter out;
    for (const Param& p : f.Params) {
        if (p.Ops & Op(opCode)) WriteSample(rng, p, out, f.ArrayElements, stringLength);
    }
    return out.Bytes;
}

std::vector<uint8_t> FunctionListSample(const Lsg& lsg) {
    std::vector<uint8_t> bytes(8, 0);
    // Id 0 is the top bit of byte 0. Id 10 lands in byte 1 as 0x80 >> 2 = 0x20. Eight bytes cover
    // ids 0 to 63.
    auto set = [&](uint32_t id) { bytes[id / 8] |= static_cast<uint8_t>(0x80u >> (id % 8)); };
    set(1);
    set(2);
    set(3);
    for (const Function& f : lsg.Fcts) set(f.Id);
    return bytes;
}

std::vector<uint8_t> StatusAllSample(const Lsg& lsg) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(lsg.Version[0]), static_cast<uint8_t>(lsg.Version[1]),
                                  static_cast<uint8_t>(lsg.Version[2]), static_cast<uint8_t>(lsg.Version[3])};
    std::vector<uint8_t> list = FunctionListSample(lsg);
    bytes.insert(bytes.end(), list.begin(), list.end());
    std::vector<const Function*> ordered;
    for (const Function& f : lsg.Fcts) {
        if (f.Class == ClassProperty) ordered.push_back(&f);
    }
    std::sort(ordered.begin(), ordered.end(),
              [](const Function* a, const Function* b) { return a->Id < b->Id; });
    for (const Function* f : ordered) {
        // Only byte sequences carry a length, low byte first: 300 bytes give 0x2C 0x01.
        if (f->ByteSequence) {
            bytes.push_back(static_cast<uint8_t>(f->StatusSample.size()));
            bytes.push_back(static_cast<uint8_t>(f->StatusSample.size() >> 8));
        }
        bytes.insert(bytes.end(), f->StatusSample.begin(), f->StatusSample.end());
    }
    return bytes;
}

}  // namespace Gen
}  // namespace BapDb
