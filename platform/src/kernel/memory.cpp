// Movable global memory behind 16-bit handles.
//
// A handle is an index into one table of 65,536 entries.  Numbers are handed
// out round-robin over the whole 16-bit space, so a handle that was freed
// comes back only after every other number has been used once: a stale
// handle kept by mistake finds nothing rather than somebody else's block, for
// as long as 16 bits allow.
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "w16/kernel.h"
#include "internal/memory.h"

namespace {

constexpr DWORD kMaxBlock = 0xFFFF;  // a block is reached with 16-bit offsets
constexpr int kHandles = 0x10000;

struct Block {
    std::unique_ptr<BYTE[]> data;
    DWORD size = 0;
    DWORD capacity = 0;
    int locks = 0;
};

struct Heap {
    std::vector<std::unique_ptr<Block>> table = std::vector<std::unique_ptr<Block>>(kHandles);
    HGLOBAL next = 1;
    int inUse = 0;
    int allowedAllocations = -1;  // -1: no failure injected
};

// Never destroyed: blocks stay good for code that runs during exit.
Heap& H() {
    static Heap& heap = *new Heap;
    return heap;
}

Block* Find(HGLOBAL h) {
    if (h == 0) return nullptr;
    return H().table[h].get();
}

// Failure injection for tests counts every allocation, growing ones included.
bool AllocationAllowed() {
    auto& heap = H();
    if (heap.allowedAllocations < 0) return true;
    if (heap.allowedAllocations == 0) return false;
    --heap.allowedAllocations;
    return true;
}

// Storage for at least one byte, so a zero-sized block still locks to a
// real address.  Contents start zeroed: nobody reads another block's bytes.
std::unique_ptr<BYTE[]> NewStorage(DWORD capacity) {
    return std::unique_ptr<BYTE[]>(new (std::nothrow) BYTE[capacity ? capacity : 1]());
}

HGLOBAL FreeHandle() {
    auto& heap = H();
    for (int tries = 0; tries < kHandles; ++tries) {
        HGLOBAL h = heap.next++;
        if (heap.next == 0) heap.next = 1;
        if (h != 0 && !heap.table[h]) return h;
    }
    return 0;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT /*uFlags*/, DWORD dwBytes) {
    if (dwBytes > kMaxBlock) return 0;
    if (!AllocationAllowed()) return 0;
    HGLOBAL h = FreeHandle();
    if (!h) return 0;
    auto block = std::make_unique<Block>();
    block->data = NewStorage(dwBytes);
    if (!block->data) return 0;
    block->size = dwBytes;
    block->capacity = dwBytes;
    H().table[h] = std::move(block);
    ++H().inUse;
    return h;
}

HGLOBAL GlobalReAlloc(HGLOBAL hMem, DWORD dwBytes, UINT /*uFlags*/) {
    Block* b = Find(hMem);
    if (!b || dwBytes > kMaxBlock) return 0;
    if (!AllocationAllowed()) return 0;
    if (dwBytes <= b->capacity) {
        // Bytes given up and taken back again read as zero, like new ones.
        if (dwBytes > b->size) std::memset(b->data.get() + b->size, 0, dwBytes - b->size);
        b->size = dwBytes;
        return hMem;
    }
    // A locked block cannot move: the pointer its locker holds must stay
    // good until the matching unlock.
    if (b->locks > 0) return 0;
    // Blocks are grown a little at a time (a record per character); room to
    // spare keeps that from copying the whole block at every step.
    DWORD capacity = std::max<DWORD>(dwBytes, std::min<DWORD>(kMaxBlock, b->capacity * 2));
    auto grown = NewStorage(capacity);
    if (!grown) return 0;
    std::memcpy(grown.get(), b->data.get(), b->size);
    b->data = std::move(grown);
    b->size = dwBytes;
    b->capacity = capacity;
    return hMem;
}

void* GlobalLock(HGLOBAL hMem) {
    Block* b = Find(hMem);
    if (!b) return nullptr;
    ++b->locks;
    return b->data.get();
}

BOOL GlobalUnlock(HGLOBAL hMem) {
    Block* b = Find(hMem);
    if (!b) return FALSE;
    if (b->locks > 0) --b->locks;
    return b->locks > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
    Block* b = Find(hMem);
    if (!b) return hMem;
    // Somebody still holds a pointer into a locked block; freeing it would
    // leave that pointer dangling.
    if (b->locks > 0) return hMem;
    H().table[hMem].reset();
    --H().inUse;
    return 0;
}

DWORD GlobalSize(HGLOBAL hMem) {
    Block* b = Find(hMem);
    return b ? b->size : 0;
}

namespace w16 {

void LimitAllocations(int n) { H().allowedAllocations = n; }

int LockCount(HGLOBAL hMem) {
    Block* b = Find(hMem);
    return b ? b->locks : -1;
}

int BlocksInUse() { return H().inUse; }

}  // namespace w16
