/*
 * Keeps activities in registration order and tests each live owner's entry afresh for every
 * listing or release.
 */
#include "ui/CloseGuard.h"

#include "ui/UiText.h"

void CCloseGuard::Register(QObject* owner, int nameTextId, Running running, Release release) {
    // Incomplete registrations are dropped, so the loops can call both functions unchecked.
    if (owner && running && release)
        m_entries.push_back(SEntry{owner, nameTextId, std::move(running), std::move(release)});
}

QStringList CCloseGuard::RunningNames() const {
    QStringList names;
    for (const SEntry& e : m_entries)
        if (e.owner && e.running())
            names << CUiText::Get(e.nameTextId);
    return names;
}

void CCloseGuard::ReleaseAll() {
    for (const SEntry& e : m_entries)
        if (e.owner && e.running())
            e.release();
}
