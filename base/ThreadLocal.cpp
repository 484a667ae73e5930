#include "base/ThreadLocal.h"

#ifdef _WIN32
#include <windows.h>

#include <new>

namespace kclog::detail {

namespace {

// Called by Windows for each thread that ends with a box in a slot (and for every box when
// a slot is freed, which never happens: the slots live as long as the process).
void WINAPI FreeThreadBox(void* ABox)
{
    if (auto* box = static_cast<TThreadBox*>(ABox))
        box->Free(box);
}

} // namespace

unsigned long AllocateThreadSlot()
{
    const DWORD slot = FlsAlloc(&FreeThreadBox);
    if (slot == FLS_OUT_OF_INDEXES)
        throw std::bad_alloc();
    return slot;
}

TThreadBox* ThreadSlotBox(unsigned long ASlot)
{
    return static_cast<TThreadBox*>(FlsGetValue(ASlot));
}

void SetThreadSlotBox(unsigned long ASlot, TThreadBox* ABox)
{
    if (!FlsSetValue(ASlot, ABox)) {
        ABox->Free(ABox);
        throw std::bad_alloc();
    }
}

} // namespace kclog::detail
#endif
