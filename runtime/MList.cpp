/*
 * Chains caller-allocated nodes through their own pointers and keeps first, last and count in
 * step. The insert methods need a node that is in no list, and Unlink needs one from this list.
 * Nodes still linked when the list dies are deleted through Clear.
 */
#include "runtime/MList.h"

CMList::~CMList() { Clear(); }

// With these base answers a plain list finds its tail for any key, and InsertSorted puts each new
// node at the front.
int CMList::Match(CMNode*, const void*) { return 0; }
int CMList::Compare(CMNode*, CMNode*) { return 0; }
void CMList::Visit(CMNode*, void*) {}

CMNode* CMList::At(int index) const {
    if (index < 0 || index >= m_count)
        return nullptr;
    CMNode* n = m_first;
    while (index-- > 0 && n)
        n = n->m_next;
    return n;
}

bool CMList::PushFront(CMNode* node) {
    if (!node)
        return false;
    node->m_prev = nullptr;
    node->m_next = m_first;
    if (m_first)
        m_first->m_prev = node;
    else
        m_last = node;
    m_first = node;
    ++m_count;
    return true;
}

bool CMList::PushBack(CMNode* node) {
    if (!node)
        return false;
    node->m_next = nullptr;
    node->m_prev = m_last;
    if (m_last)
        m_last->m_next = node;
    else
        m_first = node;
    m_last = node;
    ++m_count;
    return true;
}

bool CMList::InsertBefore(CMNode* existing, CMNode* node) {
    if (!existing || !node)
        return false;
    // The head has no previous node to relink, so PushFront handles it and moves m_first as well.
    if (existing == m_first)
        return PushFront(node);
    node->m_next = existing;
    node->m_prev = existing->m_prev;
    existing->m_prev->m_next = node;
    existing->m_prev = node;
    ++m_count;
    return true;
}

bool CMList::InsertSorted(CMNode* node) {
    if (!node)
        return false;
    if (!m_first)
        return PushFront(node);
    CMNode* at = m_first;
    // Stops at the first node that does not sort below the new one, so equals go in front: adding
    // 3 to 1, 3, 3 places it at index 1.
    while (at && Compare(at, node) < 0)
        at = at->m_next;
    if (at == m_first)
        return PushFront(node);
    if (!at)
        return PushBack(node);
    return InsertBefore(at, node);
}

bool CMList::Unlink(CMNode* node, bool deleteNode) {
    if (!node)
        return false;
    if (node->m_prev)
        node->m_prev->m_next = node->m_next;
    else
        m_first = node->m_next;
    if (node->m_next)
        node->m_next->m_prev = node->m_prev;
    else
        m_last = node->m_prev;
    --m_count;
    // Cleared links let a detached node be pushed again.
    node->m_next = node->m_prev = nullptr;
    if (deleteNode)
        delete node;
    return true;
}

bool CMList::Clear() {
    CMNode* n = m_first;
    while (n) {
        // The link must be read before its node is deleted.
        CMNode* next = n->m_next;
        delete n;
        n = next;
    }
    m_first = m_last = nullptr;
    m_count = 0;
    return true;
}

CMNode* CMList::FindFromTail(const void* key) {
    for (CMNode* n = m_last; n; n = n->m_prev)
        if (Match(n, key) == 0)
            return n;
    return nullptr;
}
