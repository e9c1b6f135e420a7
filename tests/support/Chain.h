// Stand-ins for network, LSG and function: a parameter below Fct has depth 3 and entry level 0, and its
// path starts with "/Net/Lsg/Fct".
#ifndef BAPDB_TESTS_SUPPORT_CHAIN_H
#define BAPDB_TESTS_SUPPORT_CHAIN_H

#include <string>

#include "core/Node.h"

namespace BapDb {
namespace Test {

// A named node below a parent and nothing else.
class ChainNode : public CNode {
  public:
    ChainNode(const std::string& name, CNode* parent) {
        SetName(name);
        SetParent(parent);
    }
    uint32_t GetNodeType() const override { return NodeFct; }
};

// A network above real LSG and function nodes.
class NetNode : public CNode {
  public:
    uint32_t GetNodeType() const override { return NodeNetwork; }
};

struct Chain {
    ChainNode Net{"Net", nullptr};
    ChainNode Lsg{"Lsg", &Net};
    ChainNode Fct{"Fct", &Lsg};
};

}  // namespace Test
}  // namespace BapDb

#endif
