// The recycling of message memory and storage, for hosts that make and destroy a message per payload.
// What justifies it: bench/DecodeBenchmark.cpp (bapdb_bench_decode), its BM_Decode/*/value_options
// rows, a new message per payload, against their /kept_msg rows, and their allocs/msg counter (no
// allocation per message in steady state; docs/performance.md has the measurements).
#ifndef BAPDB_MSG_MSGSPARES_H
#define BAPDB_MSG_MSGSPARES_H

#include <atomic>
#include <memory>

namespace BapDb {

class CMsg;
class CMsgSpares;
struct CMsgStorage;

// Precedes the memory of a message made with new: the spares it goes back to (null: none) and, while the
// block waits in the spares, the storage of the message destroyed in it.
struct CMsgBlock {
    CMsgSpares* Spares = nullptr;
    CMsgStorage* Storage = nullptr;
};

// The memory and the storage of the last message a manager's host destroyed, kept for the next message
// it makes, so that a host making a message per payload allocates nothing in steady state. One slot per
// manager, handed over by atomic exchange: messages made and destroyed on several threads at once share
// nothing else. Whatever the slot holds is freed with it, that is with the manager.
class CMsgSpares {
  public:
    CMsgSpares() = default;
    CMsgSpares(const CMsgSpares&) = delete;
    CMsgSpares& operator=(const CMsgSpares&) = delete;
    ~CMsgSpares();

  private:
    friend class CMsg;
    std::atomic<CMsgBlock*> Block{nullptr};
};

// Leaves a destroyed message's storage in its block for the next message made there, unless it grew too
// large to be worth keeping (then the storage is freed with the message).
void KeepStorage(CMsgBlock& block, std::unique_ptr<CMsgStorage>& storage);

}  // namespace BapDb

#endif
