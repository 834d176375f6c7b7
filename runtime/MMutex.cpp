/*
 * Lock blocks without limit for the single count; Unlock gives it back.
 */
#include "runtime/MMutex.h"

CMMutex::CMMutex() { m_sem.Create(1); }
CMMutex::~CMMutex() { m_sem.Close(); }

bool CMMutex::Lock() { return m_sem.Wait(-1); }
bool CMMutex::Unlock() { return m_sem.Release(); }
