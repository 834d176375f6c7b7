#pragma once
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <vector>

// The activities that must be released before the main window closes: the PC's engine control,
// a bench test, a pump drive. Each registers a name (a text id of the language table), a test
// whether it runs now, and how to release it. Closing the window asks first while one runs and,
// on yes, releases every running one; with none running it closes at once.
//
// An activity belongs to an owner object; once the owner is destroyed the entry no longer counts,
// so a page or dialog registers once and never has to unregister. User-interface thread only.
class CCloseGuard {
  public:
    using Running = std::function<bool()>;
    using Release = std::function<void()>;

    void Register(QObject* owner, int nameTextId, Running running, Release release);
    // Names, in the current language, of the activities running now, in registration order.
    QStringList RunningNames() const;
    // Releases every activity that runs now.
    void ReleaseAll();
    int Count() const { return int(m_entries.size()); }

  private:
    struct SEntry {
        QPointer<QObject> owner;
        int nameTextId;
        Running running;
        Release release;
    };
    std::vector<SEntry> m_entries;
};
