// What a StatusAll parameter asks of the description above it: the Status operations of its LSG's
// property functions. The function that places the parameter answers for its LSG, so the parameter
// knows neither the function nor the LSG class.
#ifndef BAPDB_PARAMS_STATUSSCOPE_H
#define BAPDB_PARAMS_STATUSSCOPE_H

#include <cstdint>
#include <string>

namespace BapDb {

class CDbParam;
class CDisassemblyContext;
class CEncodeContext;
struct CEncodeValue;

// One Status operation as StatusAll decodes it.
class IStatusOperation {
  public:
    // The name of the function the operation belongs to.
    virtual const std::string& GetFunctionName() const = 0;
    // True when the interface that carries the operation is a byte sequence: shares get a length.
    virtual bool IsByteSequence() = 0;
    virtual void Disassemble(CDisassemblyContext& context) = 0;
    // The share of the operation's parameters from an object of their values.
    virtual bool Encode(CEncodeContext& context, const CEncodeValue& value) = 0;
    // First parameter, in position order, that resolves the dotted path.
    virtual CDbParam* FindParam(std::string path) = 0;

  protected:
    ~IStatusOperation() = default;
};

class IStatusScope {
  public:
    // The Status operation of the LSG's property function with this id, or null.
    virtual IStatusOperation* GetPropertyStatus(uint32_t fctId) = 0;

  protected:
    ~IStatusScope() = default;
};

}  // namespace BapDb

#endif
