// Numeric codes that hosts store and compare. The numbers are fixed.
#ifndef BAPDB_CONSTANTS_H
#define BAPDB_CONSTANTS_H

#include <cstdint>

namespace BapDb {

// Result codes of manager and network-handle operations.
enum ResultCode : uint32_t {
    ResultOk = 0,
    ResultNoDescriptions = 1,   // network cannot hold descriptions / container without content
    ResultMissingArgument = 2,  // a required argument or output is missing
    ResultFileNotFound = 3,
    ResultFileAlreadyAdded = 4,
    ResultContainerLibrary = 5,  // container library not available
    ResultBadPassword = 6,
    ResultLoadFailed = 7,
    ResultNetworkNotFound = 10,
    ResultLsgNotFound = 11,
    ResultFctNotFound = 12,
    ResultOpNotFound = 13,
    ResultLsgAmbiguous = 14,
    ResultFctAmbiguous = 15,
    ResultOpAmbiguous = 16,
};

// What each result code means, in one line; for messages to people.
inline const char* ResultText(uint32_t code) {
    switch (code) {
        case ResultOk:
            return "success";
        case ResultNoDescriptions:
            return "the network cannot hold descriptions or the container has no content";
        case ResultMissingArgument:
            return "a required argument is missing";
        case ResultFileNotFound:
            return "file not found";
        case ResultFileAlreadyAdded:
            return "file already added";
        case ResultContainerLibrary:
            return "the container library is not available";
        case ResultBadPassword:
            return "the container password was rejected";
        case ResultLoadFailed:
            return "the description could not be loaded (unreadable file, XML error or wrong root element)";
        case ResultNetworkNotFound:
            return "network not found";
        case ResultLsgNotFound:
            return "LSG not found";
        case ResultFctNotFound:
            return "function not found";
        case ResultOpNotFound:
            return "OpCode not found";
        case ResultLsgAmbiguous:
            return "the LSG name stands for different LSG ids";
        case ResultFctAmbiguous:
            return "the function name stands for different function ids";
        case ResultOpAmbiguous:
            return "the OpCode name stands for different OpCodes";
        default:
            return "unknown result code";
    }
}

// The network kind of BAP networks: the only kind IManager::CreateNetwork accepts.
constexpr uint32_t NetworkKindBap = 1;

// The largest LSG id, function id and OpCode a BAP header can carry.
constexpr uint32_t MaxLsgId = 63;
constexpr uint32_t MaxFctId = 63;
constexpr uint32_t MaxOpCode = 7;

// Function classes (integer attribute AttrFctClass of a function node).
enum FunctionClass : int32_t {
    FunctionClassProperty = 0,
    FunctionClassArray = 1,
    FunctionClassMethod = 2,
    FunctionClassCache = 3,
};

// Results of the IDbNode attribute getters.
enum AttributeResult : uint32_t { AttributeAnswered = 0, AttributeUnknown = 1 };

// Node type codes (integer attribute 0 of every node).
enum NodeType : uint32_t {
    NodeNetworkHandle = 0,
    NodeNetwork = 1,
    NodeLsg = 2,
    NodeFct = 3,
    NodeFctIF = 4,
    NodeOp = 5,
    NodeParamVoid = 6,
    NodeParamNumber = 7,
    NodeParamEnum = 8,
    NodeParamString = 9,
    NodeParamBitField = 10,
    NodeParamFunctionList = 11,
    NodeParamRecord = 12,
    NodeParamArray = 13,
    NodeParamArrayIndex = 14,
    NodeParamStatusAll = 19,
    NodeEnumValue = 20,
    NodeBoolField = 21,
};

// Attribute ids of IDbNode::GetIntAttribute / GetStringAttribute / GetFloatAttribute.
enum AttributeId : uint32_t {
    AttrNodeType = 0,             // int: node type code
    AttrName = 3,                 // string: node name
    AttrId = 4,                   // int: LSG id, function id or OpCode
    AttrUnit = 6,                 // string: unit name of a number
    AttrMinimum = 7,              // float: range minimum
    AttrMaximum = 8,              // float: range maximum
    AttrBytesInMsg = 9,           // int: encoded size in bytes
    AttrBitWidth = 10,            // int: width in bits
    AttrFactor = 11,              // float: scaling factor
    AttrSigned = 12,              // int: 1 for a signed number
    AttrCodeMinimum = 15,         // int: enum value, lowest code
    AttrCodeMaximum = 16,         // int: enum value, highest code
    AttrEnumText = 17,            // string: enum value text
    AttrTrueText = 20,            // string: bool field text for 1
    AttrFalseText = 21,           // string: bool field text for 0
    AttrLsgType = 200,            // int
    AttrPVMajor = 201,            // int
    AttrPVMinor = 202,            // int
    AttrDFMajor = 203,            // int
    AttrDFMinor = 204,            // int
    AttrFileFullPath = 205,       // string: source file of the LSG
    AttrInterTelegramTime = 300,  // int
    AttrFctClass = 301,           // int
};

// Option bits of IMsg::SetFlags.
enum MsgFlag : uint32_t {
    ReportLengthErrors = 0x1,      // error entries for parameters the payload is too short for
    ReportStringTruncation = 0x2,  // error entries for strings cut short by the payload's end
    ExpandBits = 0x20,             // one entry per bit below each bit field entry
    ExpandFunctions = 0x40,        // one entry per listed function below each function list entry
    SetNames = 0x100,              // entries carry parameter names
    SetRawHex = 0x200,             // entries carry their raw value as hexadecimal text
    SetValueText = 0x400,          // entries carry their value as text (physical value, string)
    SetSymbolText = 0x800,         // entries carry the enum, bit or function text of their value
    SetUnit = 0x1000,              // entries carry the unit name of numbers
    AddGroupEntries = 0x4000,      // group entries for records, arrays and StatusAll shares
    SetPhysValue = 0x8000,         // entries carry the physical value as a number
    SetPath = 0x10000,             // entries carry their dotted parameter path
    SetRawValue = 0x20000,         // entries carry the raw value as an integer
};

// Kinds of decoded entries (IMsgParam::GetKind).
enum EntryKind : uint32_t {
    EntryError = 1,
    EntryNumber = 2,
    EntryEnum = 3,
    EntryBitField = 4,
    EntryBit = 5,
    EntryString = 6,
    EntryFunctionList = 8,
    EntryFunction = 9,
    EntryRecord = 10,
    EntryArray = 11,
    EntryArrayIndex = 12,
    EntryStatusAll = 13,
};

// Error codes of error entries (IMsgParam::GetErrorCode).
enum EntryErrorCode : uint32_t {
    ErrorExceedsLength = 1,
    ErrorStringTruncated = 2,
    ErrorBytesLeft = 4,
};

// Part types of decoded entries (IMsgParam::GetPartType).
enum EntryPartType : uint32_t { PartBytes = 0, PartBit = 1, PartLowNibble = 2, PartHighNibble = 3 };

}  // namespace BapDb

#endif
