// bapdb's container format in memory: what the writer makes the reader opens, and every hostile
// container (damaged, truncated, a table that lies, costs beyond the limits) is refused with its status.
#include <gtest/gtest.h>
#include <sodium.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "ContainerFormat.h"

namespace BapDb {
namespace Container {

void PrintTo(Status status, std::ostream* os) {
    static const char* const names[] = {"Ok",          "Unreadable",    "NotContainer", "Damaged",
                                        "Unsupported", "WrongPassword", "TooLarge",     "NoMemory"};
    *os << names[static_cast<int>(status)];
}

namespace {

using Bytes = std::vector<uint8_t>;

// The cheapest key derivation: the tests open many encrypted containers.
PackOptions Cheap(const std::string& password) {
    PackOptions options;
    options.Password = password;
    options.OpsLimit = MinOpsLimit;
    options.MemLimitKiB = MinMemLimitKiB;
    return options;
}

struct Named {
    std::string Name;
    std::string Content;
};

Bytes Pack(const std::vector<Named>& files, const PackOptions& options) {
    std::vector<PackInput> inputs;
    for (const Named& file : files)
        inputs.push_back({file.Name, reinterpret_cast<const uint8_t*>(file.Content.data()), file.Content.size()});
    Bytes out;
    Outcome outcome = WriteContainer(inputs, options, out);
    EXPECT_TRUE(outcome.Ok()) << outcome.Reason;
    return out;
}

const std::vector<Named> Sample = {{"Config.xml", std::string(3000, 'x') + "<Config/>"},
                                   {"Empty.xml", ""},
                                   {"Catalog.xml", "<FunctionCatalog>\n</FunctionCatalog>\n"}};

Outcome Open(Bytes bytes, const std::string& password, std::vector<FileEntry>* files = nullptr) {
    ContainerInfo info;
    std::vector<FileEntry> local;
    return ReadContainer(bytes, password, info, files ? *files : local);
}

void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(Bytes& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// After a deliberate change of a header field: a header whose digest fits again.
void Redigest(Bytes& b) {
    crypto_generichash(b.data() + OffsetHeaderDigest, DigestSize, b.data(), OffsetHeaderDigest, nullptr, 0);
}

// A table entry as the format lays it out.
void Entry(Bytes& body, const std::string& name, uint32_t size, uint32_t packed, uint64_t offset) {
    body.push_back(static_cast<uint8_t>(name.size()));
    body.push_back(static_cast<uint8_t>(name.size() >> 8));
    body.insert(body.end(), name.begin(), name.end());
    const size_t at = body.size();
    body.resize(at + 16);
    Put32(body, at, size);
    Put32(body, at + 4, packed);
    Put64(body, at + 8, offset);
}
Bytes Count(uint32_t n) {
    Bytes body(4);
    Put32(body, 0, n);
    return body;
}
Bytes Deflate(const std::string& text) {
    uLongf length = compressBound(text.size());
    Bytes out(length);
    compress2(out.data(), &length, reinterpret_cast<const Bytef*>(text.data()), text.size(), 9);
    out.resize(length);
    return out;
}

TEST(ContainerFormat, WhatIsPackedOpensWithItsNamesAndBytes) {
    for (const std::string password : {"", "secret \xe4\xf6"}) {
        SCOPED_TRACE(password.empty() ? "plain" : "encrypted");
        Bytes bytes = Pack(Sample, Cheap(password));
        ContainerInfo info;
        ASSERT_TRUE(ReadHeader(bytes.data(), bytes.size(), info).Ok());
        EXPECT_EQ(info.Encrypted, !password.empty());
        std::vector<FileEntry> files;
        Outcome opened = Open(bytes, password, &files);
        ASSERT_TRUE(opened.Ok()) << opened.Reason;
        ASSERT_EQ(files.size(), Sample.size());
        for (size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(files[i].Name, Sample[i].Name);
            EXPECT_EQ(std::string(files[i].Bytes.begin(), files[i].Bytes.end()), Sample[i].Content);
        }
        EXPECT_LT(files[0].PackedSize, 100u) << "compressed";
    }
}

TEST(ContainerFormat, PasswordsDecideOnlyForEncryptedContainers) {
    const Bytes encrypted = Pack(Sample, Cheap("secret"));
    const Bytes plain = Pack(Sample, Cheap(""));
    struct Case {
        const Bytes* Container;
        const char* Password;
        Status Expected;
    } cases[] = {
        {&encrypted, "secret", Status::Ok},           {&encrypted, "Secret", Status::WrongPassword},
        {&encrypted, "", Status::WrongPassword},      {&encrypted, "secret ", Status::WrongPassword},
        {&plain, "", Status::Ok},                     {&plain, "anything", Status::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Container == &plain ? "plain, " : "encrypted, ") + "'" + c.Password + "'");
        EXPECT_EQ(Open(*c.Container, c.Password).Code, c.Expected);
    }
}

// Every single changed byte and every truncation is refused, and none passes for a wrong password: the
// digests tell damage from a password before the key is derived.
TEST(ContainerFormat, EveryChangedByteAndEveryTruncationIsRefusedAsDamage) {
    for (const std::string password : {"", "secret"}) {
        SCOPED_TRACE(password.empty() ? "plain" : "encrypted");
        const Bytes good = Pack({{"A.xml", "<Config>abc</Config>"}}, Cheap(password));
        for (size_t at = 0; at < good.size(); ++at) {
            Bytes bad = good;
            bad[at] ^= 0x20;
            const Status expected = at < sizeof Magic                     ? Status::NotContainer
                                    : at < OffsetVersion + 2              ? Status::Unsupported
                                                                          : Status::Damaged;
            ASSERT_EQ(Open(bad, password).Code, expected) << "byte " << at;
        }
        for (size_t length = 0; length < good.size(); ++length) {
            Bytes cut(good.begin(), good.begin() + length);
            ASSERT_EQ(Open(cut, password).Code, length < sizeof Magic ? Status::NotContainer : Status::Damaged)
                << "length " << length;
        }
        Bytes longer = good;
        longer.push_back(0);
        EXPECT_EQ(Open(longer, password).Code, Status::Damaged);
    }
}

TEST(ContainerFormat, HeadersBeyondWhatThisVersionReadsAreRefused) {
    const Bytes good = Pack(Sample, Cheap("secret"));
    struct Case {
        const char* Name;
        size_t Offset;
        uint32_t Value;
        Status Expected;
    } cases[] = {
        {"format version 2", OffsetVersion, 2, Status::Unsupported},
        {"an unknown flag", OffsetFlags, FlagEncrypted | 0x0100, Status::Unsupported},
        {"another key derivation", OffsetKdf, 1, Status::Unsupported},
        {"five passes", OffsetOpsLimit, MaxOpsLimit + 1, Status::Unsupported},
        {"no passes", OffsetOpsLimit, 0, Status::Unsupported},
        {"512 MiB", OffsetMemLimitKiB, 2 * MaxMemLimitKiB, Status::Unsupported},
        {"4 KiB", OffsetMemLimitKiB, MinMemLimitKiB / 2, Status::Unsupported},
        {"the flag gone, its costs left", OffsetFlags, 0, Status::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Bytes bad = good;
        if (c.Offset == OffsetVersion || c.Offset == OffsetFlags) {
            bad[c.Offset] = static_cast<uint8_t>(c.Value);
            bad[c.Offset + 1] = static_cast<uint8_t>(c.Value >> 8);
        } else {
            Put32(bad, c.Offset, c.Value);
        }
        Redigest(bad);
        EXPECT_EQ(Open(bad, "secret").Code, c.Expected);
    }
    // A password check that does not fit, in a header that is otherwise whole: the password is wrong.
    Bytes other = good;
    other[OffsetPasswordCheck] ^= 1;
    Redigest(other);
    EXPECT_EQ(Open(other, "secret").Code, Status::WrongPassword);
}

// Bodies sealed as they are, so that their digests fit and the table itself is what the reader judges.
TEST(ContainerFormat, TablesThatLieAreRefusedBeforeAnythingIsUnpacked) {
    const Bytes doc = Deflate("<Config/>");
    const uint32_t docSize = 9;
    const uint32_t packed = static_cast<uint32_t>(doc.size());
    struct Case {
        const char* Name;
        Bytes Body;
        Status Expected;
    };
    std::vector<Case> cases;
    auto body = [&](uint32_t count) { return Count(count); };
    auto with = [](Bytes b, const Bytes& tail) {
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };

    Bytes one = body(1);
    Entry(one, "A.xml", docSize, packed, 0);
    cases.push_back({"a good one", with(one, doc), Status::Ok});
    cases.push_back({"no body", Bytes(), Status::Damaged});
    cases.push_back({"more files than the limit", body(MaxFiles + 1), Status::TooLarge});
    cases.push_back({"more entries than bytes", with(body(1000), Bytes(100, 0)), Status::Damaged});
    Bytes unnamed = body(1);
    Entry(unnamed, "", docSize, packed, 0);
    cases.push_back({"an empty name", with(unnamed, doc), Status::Damaged});
    Bytes zero = body(1);
    Entry(zero, std::string("A\0B", 3), docSize, packed, 0);
    cases.push_back({"a zero byte in a name", with(zero, doc), Status::Damaged});
    Bytes longName = body(1);
    Entry(longName, std::string(MaxNameBytes + 1, 'n'), docSize, packed, 0);
    cases.push_back({"a 256-byte name", with(longName, doc), Status::Damaged});
    Bytes outside = body(1);
    Entry(outside, "A.xml", docSize, packed + 1, 0);
    cases.push_back({"packed bytes past the end", with(outside, doc), Status::Damaged});
    Bytes offset = body(1);
    Entry(offset, "A.xml", docSize, packed, 1);
    cases.push_back({"an offset with a gap", with(offset, with({0}, doc)), Status::Damaged});
    Bytes huge = body(1);
    Entry(huge, "A.xml", 0xFFFFFFFFu, packed, 0);
    cases.push_back({"4 GiB from a few bytes", with(huge, doc), Status::Damaged});
    Bytes trailing = body(1);
    Entry(trailing, "A.xml", docSize, packed, 0);
    cases.push_back({"bytes after the last file", with(with(trailing, doc), {0}), Status::Damaged});
    Bytes shorter = body(1);
    Entry(shorter, "A.xml", docSize + 1, packed, 0);
    cases.push_back({"a size larger than the stream", with(shorter, doc), Status::Damaged});
    Bytes longer = body(1);
    Entry(longer, "A.xml", docSize - 1, packed, 0);
    cases.push_back({"a size smaller than the stream", with(longer, doc), Status::Damaged});
    Bytes garbage = body(1);
    Entry(garbage, "A.xml", docSize, packed, 0);
    cases.push_back({"no zlib stream", with(garbage, Bytes(packed, 0x55)), Status::Damaged});
    // Two files whose claims fit their packed bytes, but together exceed what may be unpacked.
    const uint32_t big = static_cast<uint32_t>(MaxUnpackedTotal / 2 + 1);
    const uint32_t bigPacked = static_cast<uint32_t>(big / MaxInflateRatio + 1);
    Bytes total = body(2);
    Entry(total, "A.xml", big, bigPacked, 0);
    Entry(total, "B.xml", big, bigPacked, bigPacked);
    cases.push_back({"more than 512 MiB in all", with(total, Bytes(2 * size_t(bigPacked), 0)), Status::TooLarge});

    for (const Case& c : cases) {
        for (const std::string password : {"", "secret"}) {
            SCOPED_TRACE(std::string(c.Name) + (password.empty() ? ", plain" : ", encrypted"));
            Bytes sealed;
            ASSERT_TRUE(SealBody(c.Body, Cheap(password), sealed).Ok());
            EXPECT_EQ(Open(sealed, password).Code, c.Expected);
        }
    }
}

TEST(ContainerFormat, TheWriterRefusesWhatTheReaderWouldRefuse) {
    const uint8_t byte = 'x';
    const std::string longPassword(MaxPasswordBytes + 1, 'p');
    struct Case {
        const char* Name;
        std::vector<PackInput> Files;
        std::string Password;
        Status Expected;
    } cases[] = {
        {"nothing", {}, "", Status::Damaged},
        {"an empty name", {{"", &byte, 1}}, "", Status::Damaged},
        {"a name of 256 bytes", {{std::string(256, 'n'), &byte, 1}}, "", Status::Damaged},
        {"a password of 1000 bytes", {{"A.xml", &byte, 1}}, longPassword, Status::TooLarge},
        {"a password of 999 bytes", {{"A.xml", &byte, 1}}, longPassword.substr(1), Status::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Bytes out;
        EXPECT_EQ(WriteContainer(c.Files, Cheap(c.Password), out).Code, c.Expected);
    }
    PackOptions costly = Cheap("secret");
    costly.OpsLimit = MaxOpsLimit + 1;
    Bytes out;
    EXPECT_EQ(WriteContainer({{"A.xml", &byte, 1}}, costly, out).Code, Status::Unsupported);
}

}  // namespace
}  // namespace Container
}  // namespace BapDb
