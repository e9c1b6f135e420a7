// Builds a decode plan from an operation's parameter tree, following the entry decoder's walk: the fixed
// places of the leaves, their bits and texts, and where the layout stops being fixed.
#ifndef BAPDB_EXT_PLAN_PLANCOMPILER_H
#define BAPDB_EXT_PLAN_PLANCOMPILER_H

#include <cstddef>
#include <cstdint>

#include "bapdb-ext/Plan.h"

namespace BapDb {

class CDbOp;
class CDbParam;
class CDbParamBitField;

namespace Ext {

class PlanCompiler {
  public:
    explicit PlanCompiler(DecodePlan& plan);
    // The operation's parameters in position order, up to the first gap or part of variable length.
    bool AddOperation(const CDbOp& op);

  private:
    // False when the parameter has no fixed place; what was added before stays as the plan's prefix.
    bool AddParam(const CDbParam& param, int32_t parent, uint32_t level);
    bool AddScalar(const CDbParam& param, int32_t parent, uint32_t level);
    void AddBits(const CDbParamBitField& field, int32_t parent, uint32_t level, bool high, size_t fieldStep);
    int32_t AddLeaf(const CDbParam& param, uint32_t kind, int32_t parent, uint32_t level);
    // The loads of a payload that holds every parameter, once the layout's length is known.
    void PlaceLoads();

    DecodePlan& Plan;
    uint32_t Pos = 0;
    int32_t Nibble = 1;  // 1: the next nibble is the high one of the byte at Pos
};

}  // namespace Ext
}  // namespace BapDb

#endif
