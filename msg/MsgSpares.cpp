// Message memory and storage handed from a destroyed message to the next one its manager makes.
#include "msg/MsgSpares.h"

#include <cstddef>
#include <new>

#include "msg/Msg.h"
#include "msg/MsgStorage.h"

namespace BapDb {

namespace {

// Storage that grew large for a big payload is not kept.
constexpr size_t LargestKept = 1 << 20;

CMsgBlock* BlockOf(void* memory) { return static_cast<CMsgBlock*>(memory) - 1; }

void FreeBlock(CMsgBlock* block) {
    if (!block) return;
    delete block->Storage;
    ::operator delete(block);
}

}  // namespace

// The message lies right after its block, in memory from the plain operator new.
static_assert(sizeof(CMsgBlock) % alignof(CMsg) == 0 && alignof(CMsg) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
              "a message right after its block is aligned");

CMsgSpares::~CMsgSpares() { FreeBlock(Block.exchange(nullptr, std::memory_order_acquire)); }

void* CMsg::operator new(size_t size) {
    CMsgBlock* block = new (::operator new(sizeof(CMsgBlock) + size)) CMsgBlock();
    return block + 1;
}

void* CMsg::operator new(size_t size, CMsgSpares& spares) {
    // A spare block has room for a message exactly; the acquire pairs with the release that left it.
    CMsgBlock* block =
        size == sizeof(CMsg) ? spares.Block.exchange(nullptr, std::memory_order_acquire) : nullptr;
    if (!block) block = BlockOf(operator new(size));
    block->Spares = &spares;
    return block + 1;
}

void CMsg::operator delete(void* memory, CMsgSpares&) noexcept {
    if (memory) FreeBlock(BlockOf(memory));
}

void CMsg::operator delete(void* memory, size_t size) noexcept {
    if (!memory) return;
    CMsgBlock* block = BlockOf(memory);
    if (!block->Spares || size != sizeof(CMsg)) {
        FreeBlock(block);
        return;
    }
    // The block that waited before (left at the same time on another thread) is the one freed.
    FreeBlock(block->Spares->Block.exchange(block, std::memory_order_acq_rel));
}

CMsg* CMsg::Create(IManager* manager, CMsgSpares& spares, uint32_t networkKind, uint16_t networkNumber,
                   uint32_t lsgId, uint32_t fctId, uint32_t opCode) noexcept {
    try {
        CMsg* msg = new (spares) CMsg(manager, networkKind, networkNumber, lsgId, fctId, opCode);
        CMsgBlock* block = BlockOf(msg);
        msg->Block = block;
        msg->Storage.reset(block->Storage);
        block->Storage = nullptr;
        return msg;
    } catch (...) {
        return nullptr;
    }
}

void KeepStorage(CMsgBlock& block, std::unique_ptr<CMsgStorage>& storage) {
    // The storage waits in the block for the next message made in it.
    if (storage && storage->Arena.GetCapacity() + storage->PayloadCapacity <= LargestKept) {
        block.Storage = storage.release();
    }
}

}  // namespace BapDb
