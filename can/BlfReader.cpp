// The binary log: a file header ("LOGG"), then objects ("LOBJ"), almost all of them inside log
// containers whose bytes are zlib-compressed; an object may continue in the next container. Times are
// given as seconds since the start of the measurement, as the ASCII log shows them.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ReaderSupport.h"

namespace BapDb {
namespace Ext {
namespace Readers {

namespace {

constexpr uint32_t ObjectHeaderSize = 16;          // "LOBJ", header size, header version, object size, type
constexpr uint32_t MaxObjectSize = 64u << 20;      // a log container, or any object of the file level
constexpr uint32_t MaxInnerObjectSize = 1u << 20;  // any object inside a container
constexpr uint32_t MaxCanObjectSize = 1024;        // a CAN object: headers, 64 data bytes and some to spare
constexpr uint32_t MaxHeaderSize = 1u << 20;
// Deflate packs at most about 1032 bytes into one: a container claiming more than that is damaged.
constexpr uint64_t MaxDeflateRatio = 1032;

enum ObjectType : uint32_t {
    CanMessage = 1,
    CanError = 2,
    LogContainer = 10,
    CanErrorExt = 73,
    CanMessage2 = 86,
    CanFdMessage = 100,
    CanFdMessage64 = 101,
};

bool IsCanObject(uint32_t type) {
    return type == CanMessage || type == CanError || type == CanErrorExt || type == CanMessage2 ||
           type == CanFdMessage || type == CanFdMessage64;
}

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t U64(const uint8_t* p) { return U32(p) | (static_cast<uint64_t>(U32(p + 4)) << 32); }

class BlfReader : public CanLogReader {
  public:
    explicit BlfReader(std::unique_ptr<ByteSource> source) : Source(std::move(source)) {
        TheFormat = CanLogFormat::Blf;
    }

    bool Start(std::string& error) {
        std::string head;
        if (!ReadUpTo(*Source, head, 8)) {
            error = "cannot read: " + Source->Error();
            return false;
        }
        if (head.compare(0, 4, "LOGG") != 0) {
            error = "not a BLF file (no LOGG signature)";
            return false;
        }
        if (head.size() < 8) {
            error = "the BLF file header is cut off";
            return false;
        }
        const uint32_t size = U32(reinterpret_cast<const uint8_t*>(head.data()) + 4);
        Offset = size;
        if (size < 8 || size > MaxHeaderSize) {
            error = "bad BLF file header size";
            return false;
        }
        std::string rest;
        if (!ReadUpTo(*Source, rest, size - 8) || rest.size() != size - 8) {
            error = "the BLF file header is cut off";
            return false;
        }
        return true;
    }

    bool Next(CanFrame& frame) override {
        while (true) {
            switch (ParseBuffered(frame)) {
                case Parsed::Frame:
                    if (frame.Bus != NoBus) return true;
                    AddObjectProblem(Objects, Here, BusProblem());
                    continue;
                case Parsed::Again:
                    continue;
                case Parsed::NeedMore:
                    if (!ReadObject()) return false;
                    continue;
            }
        }
    }

  private:
    enum class Parsed { Frame, Again, NeedMore };

    // Reads the next top-level object; a container's bytes, or any other object whole, join the buffer.
    bool ReadObject() {
        if (Ended) return false;
        std::string header;
        if (!ReadUpTo(*Source, header, ObjectHeaderSize)) return Fail("cannot read: " + Source->Error());
        const uint64_t at = Offset;
        if (header.empty()) {
            Ended = true;
            if (Buffer.size() - Pos >= ObjectHeaderSize)
                AddObjectProblem(Objects + 1, OffsetAt(Pos), "object cut off at the end");
            return false;
        }
        const uint8_t* h = reinterpret_cast<const uint8_t*>(header.data());
        if (header.size() < ObjectHeaderSize)
            return Fail("the file ends inside an object at byte " + std::to_string(at));
        if (std::memcmp(h, "LOBJ", 4) != 0) return Fail("no object signature at byte " + std::to_string(at));
        const uint32_t size = U32(h + 8);
        const uint32_t type = U32(h + 12);
        if (size < ObjectHeaderSize || size > (IsCanObject(type) ? MaxCanObjectSize : MaxObjectSize))
            return Fail("bad object size " + std::to_string(size) + " at byte " + std::to_string(at));
        std::string body;
        // Objects of the file level are followed by size % 4 padding bytes.
        if (!ReadUpTo(*Source, body, size - ObjectHeaderSize + size % 4))
            return Fail("cannot read: " + Source->Error());
        if (body.size() < size - ObjectHeaderSize)
            return Fail("the file ends inside an object at byte " + std::to_string(at));
        Offset += ObjectHeaderSize + body.size();
        Compact();
        Segments.push_back({Buffer.size(), at});
        if (type != LogContainer) {
            Buffer.insert(Buffer.end(), h, h + ObjectHeaderSize);
            Buffer.insert(Buffer.end(), body.begin(), body.begin() + (size - ObjectHeaderSize));
            return true;
        }
        const uint8_t* c = reinterpret_cast<const uint8_t*>(body.data());
        if (size - ObjectHeaderSize < 16) {
            AddObjectProblem(++Objects, at, "log container too short");
            return true;
        }
        const uint16_t method = U16(c);
        const uint32_t unpacked = U32(c + 8);
        const uint8_t* data = c + 16;
        const size_t packed = size - ObjectHeaderSize - 16;
        if (method == 0) {
            Buffer.insert(Buffer.end(), data, data + packed);
        } else if (method == 2) {
            if (unpacked > MaxObjectSize || unpacked > packed * MaxDeflateRatio + 64) {
                AddObjectProblem(++Objects, at,
                                 "log container claims " + std::to_string(unpacked) + " bytes from " +
                                     std::to_string(packed));
                return true;
            }
            const char* problem = Inflate(data, packed, unpacked);
            if (problem) AddObjectProblem(++Objects, at, problem);
        } else {
            AddObjectProblem(++Objects, at,
                             "log container compressed by unknown method " + std::to_string(method));
        }
        return true;
    }

    // Unpacks into the buffer as the data comes, never more than the container claims: what it claims is
    // not allocated ahead. Null, or what is wrong; the bytes of data that ends early are kept.
    const char* Inflate(const uint8_t* data, size_t packed, uint32_t unpacked) {
        z_stream z;
        std::memset(&z, 0, sizeof z);
        if (inflateInit(&z) != Z_OK) return "cannot start zlib";
        const size_t start = Buffer.size();
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = static_cast<uInt>(packed);
        int rc = Z_OK;
        while (rc == Z_OK) {
            const size_t at = Buffer.size();
            const size_t room = std::min<size_t>(1u << 16, start + unpacked - at);
            if (room == 0) break;
            Buffer.resize(at + room);
            z.next_out = Buffer.data() + at;
            z.avail_out = static_cast<uInt>(room);
            rc = inflate(&z, Z_NO_FLUSH);
            Buffer.resize(at + room - z.avail_out);
            if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // the packed data ends early
        }
        inflateEnd(&z);
        if (rc == Z_STREAM_END || (rc == Z_OK && Buffer.size() == start + unpacked)) return nullptr;
        if (rc == Z_OK || rc == Z_BUF_ERROR) return "log container data ends early";
        Buffer.resize(start);
        return "log container data is corrupt";
    }

    bool Fail(const std::string& text) {
        SetReadError(text);
        Ended = true;
        return false;
    }

    void Compact() {
        if (Pos == 0) return;
        Buffer.erase(Buffer.begin(), Buffer.begin() + static_cast<long>(Pos));
        // Segments wholly read go; the one Pos is in now starts at 0.
        size_t keep = 0;
        while (keep + 1 < Segments.size() && Segments[keep + 1].first <= Pos) ++keep;
        Segments.erase(Segments.begin(), Segments.begin() + static_cast<long>(keep));
        for (auto& segment : Segments) segment.first = segment.first > Pos ? segment.first - Pos : 0;
        Pos = 0;
    }

    // To the next object signature from the buffered byte from on; without one, to the last three bytes,
    // which may begin a signature that the next container completes.
    void Resync(size_t from) {
        for (size_t k = from; k + 4 <= Buffer.size(); ++k) {
            if (Buffer[k] == 'L' && std::memcmp(Buffer.data() + k, "LOBJ", 4) == 0) {
                Pos = k;
                return;
            }
        }
        Pos = std::max(from, Buffer.size() - 3);
    }

    // The file offset of the top-level object (or container) the buffered byte at came from.
    uint64_t OffsetAt(size_t at) const {
        uint64_t offset = 0;
        for (const auto& segment : Segments) {
            if (segment.first > at) break;
            offset = segment.second;
        }
        return offset;
    }

    Parsed ParseBuffered(CanFrame& f) {
        // Objects inside a container are padded to four bytes: find the next signature close by.
        size_t left = Buffer.size() - Pos;
        if (left < ObjectHeaderSize) return Parsed::NeedMore;
        const uint8_t* p = Buffer.data() + Pos;
        Here = OffsetAt(Pos);
        if (std::memcmp(p, "LOBJ", 4) != 0) {
            size_t skip = 1;
            while (skip < 4 && skip + 4 <= left && std::memcmp(p + skip, "LOBJ", 4) != 0) ++skip;
            if (skip < 4 && skip + 4 <= left) {
                Pos += skip;
                return Parsed::Again;
            }
            AddObjectProblem(Objects + 1, Here, "no object signature; looking for the next object");
            Resync(Pos + 1);
            return Parsed::Again;
        }
        const uint16_t headerSize = U16(p + 4);
        const uint32_t size = U32(p + 8);
        const uint32_t type = U32(p + 12);
        // A size beyond what its type can need would swallow the objects after it: look for the next.
        if (size < ObjectHeaderSize || size > (IsCanObject(type) ? MaxCanObjectSize : MaxInnerObjectSize) ||
            headerSize < ObjectHeaderSize + 16 || headerSize > size) {
            AddObjectProblem(++Objects, Here, "bad object header");
            Resync(Pos + 4);
            return Parsed::Again;
        }
        if (left < size) return Parsed::NeedMore;
        ++Objects;
        Pos += size;
        const uint32_t flags = U32(p + 16);
        const uint64_t stamp = U64(p + 24);
        f.Time = static_cast<double>(stamp) * (flags == 1 ? 1e-5 : 1e-9);
        f.HasTime = true;
        std::string problem;
        if (IsCanObject(type) && !CheckTime(f.Time, problem)) {
            AddObjectProblem(Objects, Here, problem);
            return Parsed::Again;
        }
        ClearFrame(f);
        const uint8_t* b = p + headerSize;
        const size_t bodySize = size - headerSize;
        switch (type) {
            case CanMessage:
            case CanMessage2: {
                // channel, flags (0x01 sent, 0x80 remote), DLC, id, 8 data bytes
                if (bodySize < 16) return Short();
                if (!SetId(f, U32(b + 4), U16(b))) return Parsed::Again;
                f.Remote = (b[2] & 0x80) != 0;
                f.Tx = (b[2] & 0x01) != 0;
                f.Length = static_cast<uint8_t>(f.Remote ? 0 : b[3] > 8 ? 8 : b[3]);
                std::memcpy(f.Data, b + 8, f.Length);
                return Parsed::Frame;
            }
            case CanError:
                if (bodySize < 2) return Short();
                f.Error = true;
                f.Id = 0;
                f.Bus = ChannelBus(U16(b));
                return Parsed::Frame;
            case CanErrorExt: {
                // channel, length, flags, ECC, position, DLC, -, frame length, id, extended flags, -, data
                if (bodySize < 32) return Short();
                if (!SetId(f, U32(b + 16), U16(b))) return Parsed::Again;
                f.Error = true;
                f.Length = static_cast<uint8_t>(b[10] > 8 ? 8 : b[10]);
                std::memcpy(f.Data, b + 24, f.Length);
                return Parsed::Frame;
            }
            case CanFdMessage: {
                // channel, flags, DLC, id, frame length, bit count, FD flags (1 EDL, 2 BRS, 4 ESI), valid
                // bytes, -, 64 data bytes
                if (bodySize < 20) return Short();
                if (!SetId(f, U32(b + 4), U16(b))) return Parsed::Again;
                f.Remote = (b[2] & 0x80) != 0;
                f.Tx = (b[2] & 0x01) != 0;
                f.Fd = (b[13] & 0x01) != 0;
                f.Brs = f.Fd && (b[13] & 0x02) != 0;
                f.Esi = f.Fd && (b[13] & 0x04) != 0;
                SetData(f, b[3], b[14], b + 20, bodySize - 20);
                return Parsed::Frame;
            }
            case CanFdMessage64: {
                // channel, DLC, valid bytes, tx count, id, frame length, flags (0x10 remote, 0x1000 EDL,
                // 0x2000 BRS, 0x4000 ESI), bit timings, time offsets, bit count, direction, -, CRC, data
                if (bodySize < 40) return Short();
                if (!SetId(f, U32(b + 4), b[0])) return Parsed::Again;
                const uint32_t fdFlags = U32(b + 12);
                f.Fd = (fdFlags & 0x1000) != 0;
                f.Brs = f.Fd && (fdFlags & 0x2000) != 0;
                f.Esi = f.Fd && (fdFlags & 0x4000) != 0;
                f.Remote = (fdFlags & 0x0010) != 0;
                f.Tx = b[34] != 0;
                SetData(f, b[1], b[2], b + 40, bodySize - 40);
                return Parsed::Frame;
            }
            default:
                return Parsed::Again;  // markers, statistics and the like
        }
    }

    // The frame has the length its DLC gives. Recording tools write fewer bytes than that into a short
    // object and pad the frame with zeros; so do we, rather than take bytes of whatever follows.
    static void SetData(CanFrame& f, uint8_t dlc, uint8_t valid, const uint8_t* data, size_t available) {
        if (f.Remote) return;
        const size_t length = f.Fd ? FdDataLength(dlc) : std::min<size_t>(dlc, 8);
        const size_t copied = std::min<size_t>({length, valid, available});
        std::memcpy(f.Data, data, copied);
        std::memset(f.Data + copied, 0, length - copied);
        f.Length = static_cast<uint8_t>(length);
    }

    Parsed Short() {
        AddObjectProblem(Objects, Here, "CAN object too short");
        return Parsed::Again;
    }

    // False (counted) for a standard id of more than 11 bits, which no bus carries.
    bool SetId(CanFrame& f, uint32_t raw, uint32_t channel) {
        f.Extended = (raw & 0x80000000u) != 0;
        f.Id = raw & 0x1FFFFFFF;
        if (!f.Extended && f.Id > 0x7FF) {
            AddObjectProblem(Objects, Here, "standard CAN id out of range: 0x" + Hex(f.Id));
            return false;
        }
        f.Bus = ChannelBus(channel);
        return true;
    }

    static std::string Hex(uint32_t value) {
        char text[12];
        std::snprintf(text, sizeof text, "%X", value);
        return text;
    }

    uint32_t ChannelBus(uint32_t channel) {
        if (channel != LastChannel) {
            const std::string name = std::to_string(channel);
            LastChannelBus = BusNumber(name.data(), name.size());
            LastChannel = channel;
        }
        return LastChannelBus;
    }

    std::unique_ptr<ByteSource> Source;
    std::vector<uint8_t> Buffer;  // unpacked objects not yet read
    size_t Pos = 0;
    uint64_t Objects = 0;  // objects read, for reports
    uint64_t Offset = 0;   // of the next top-level object in the file
    uint64_t Here = 0;     // of the top-level object the object being read came from
    // Where the bytes of each top-level object begin in Buffer, and the object's offset in the file.
    std::vector<std::pair<size_t, uint64_t>> Segments;
    bool Ended = false;
    uint32_t LastChannel = ~0u;
    uint32_t LastChannelBus = 0;
};

}  // namespace

std::unique_ptr<CanLogReader> MakeBlfReader(std::unique_ptr<ByteSource> source, std::string& error) {
    auto reader = std::make_unique<BlfReader>(std::move(source));
    if (!reader->Start(error)) return nullptr;
    return reader;
}

}  // namespace Readers
}  // namespace Ext
}  // namespace BapDb
