#pragma once
#include <cstdint>

class CMList;

// Base of every list element. A node belongs to at most one list, which owns it.
class CMNode {
public:
    CMNode() = default;
    virtual ~CMNode() = default;
    CMNode(const CMNode&) = delete;
    CMNode& operator=(const CMNode&) = delete;

    CMNode* Next() const { return m_next; }
    CMNode* Prev() const { return m_prev; }

private:
    friend class CMList;
    CMNode* m_next = nullptr;
    CMNode* m_prev = nullptr;
};

// Intrusive doubly linked list. Not locked: owners that share one guard it themselves.
// Derived lists decide how a node matches a key and where a new node sorts.
class CMList {
public:
    CMList() = default;
    virtual ~CMList();
    CMList(const CMList&) = delete;
    CMList& operator=(const CMList&) = delete;

    // 0 when the node matches the key. The base matches every node.
    virtual int Match(CMNode* node, const void* key);
    // Negative: the new node goes after `inList`; zero or positive: before it.
    virtual int Compare(CMNode* inList, CMNode* newNode);
    virtual void Visit(CMNode* node, void* argument);

    int Count() const { return m_count; }
    CMNode* First() const { return m_first; }
    CMNode* Last() const { return m_last; }
    CMNode* At(int index) const;

    bool PushFront(CMNode* node);
    bool PushBack(CMNode* node);
    bool InsertBefore(CMNode* existing, CMNode* node);
    bool InsertSorted(CMNode* node);
    // With deleteNode the node is destroyed; otherwise it is detached and left to the caller.
    bool Unlink(CMNode* node, bool deleteNode);
    bool Clear();
    CMNode* FindFromTail(const void* key);

private:
    int m_count = 0;
    CMNode* m_first = nullptr;
    CMNode* m_last = nullptr;
};
