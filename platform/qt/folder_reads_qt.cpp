// Reading folders for the folder tree and the file list away from the
// user-interface thread: a folder on a hung share or a stalled mount, or one
// of a hundred thousand entries on a slow disk, must never hold the window.
//
// Reads run on a small pool of reader threads that grows when every thread is
// busy (a read may never come back) and whose idle threads end after a while.
// What a read finds is handed back through our own queue and carried out on
// the user-interface thread when it next serves events.
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLocale>
#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/qt/qt_backend.h"
#include "platform/text_units.h"

namespace tk::qt {
namespace {

constexpr int MostReaders = 16;
constexpr auto IdleReaderEnds = std::chrono::seconds(5);

// Never freed: a reader blocked in a read that does not return may outlive
// the toolkit, and then still finds the pool where it left it.
struct ReaderPool {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    int readers = 0;
    int idle = 0;
};
ReaderPool& Pool() {
    static ReaderPool* pool = new ReaderPool;
    return *pool;
}

void ReaderLoop() {
    ReaderPool& pool = Pool();
    std::unique_lock<std::mutex> hold(pool.lock);
    for (;;) {
        ++pool.idle;
        const bool woken = pool.wake.wait_for(hold, IdleReaderEnds, [&] { return !pool.jobs.empty(); });
        --pool.idle;
        if (!woken) break;
        std::function<void()> job = std::move(pool.jobs.front());
        pool.jobs.pop_front();
        hold.unlock();
        try {
            job();
        } catch (...) {
            // A read that fails shows nothing; the reader goes on.
        }
        job = nullptr;
        hold.lock();
    }
    --pool.readers;
}

// Results on their way to the user-interface thread. The Qt event only wakes
// it; the hand-over itself goes through our own lock.
struct Deliveries {
    std::mutex lock;
    std::vector<std::function<void()>> waiting;
    QObject* receiver = nullptr;  // on the user-interface thread; null once the toolkit stops
    bool wakePosted = false;
};
Deliveries& Delivered() {
    static Deliveries* deliveries = new Deliveries;
    return *deliveries;
}

class DeliveryReceiver : public QObject {
public:
    // Only our wakes come here. The event itself is not looked at: it was
    // made on a reader thread and handed over inside Qt.
    bool event(QEvent*) override {
        std::vector<std::function<void()>> work;
        {
            std::lock_guard<std::mutex> hold(Delivered().lock);
            work.swap(Delivered().waiting);
            Delivered().wakePosted = false;
        }
        for (std::function<void()>& done : work) done();
        return true;
    }
};

bool IsDotEntry(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

// What an entry is, asking the file system only when the listing does not
// say: a folder's entry names its kind, a link's target has to be looked at.
// Links are followed, as a file browser does.
bool EntryStatus(int folder, const dirent* entry, struct stat& status) {
    return fstatat(folder, entry->d_name, &status, 0) == 0;
}

bool EntryIsFolder(int folder, const dirent* entry) {
    if (entry->d_type == DT_DIR) return true;
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) return false;
    struct stat status {};
    return EntryStatus(folder, entry, status) && S_ISDIR(status.st_mode);
}

// Calls `each` for every entry of a folder but "." and "..", until it gives
// false. False when the folder cannot be read.
template <typename Each>
bool ForEachEntry(const std::string& path, Each each) {
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) return false;
    while (const dirent* entry = readdir(folder)) {
        if (IsDotEntry(entry->d_name)) continue;
        if (!each(dirfd(folder), entry)) break;
    }
    closedir(folder);
    return true;
}

QString ShownName(const std::string& name) { return FromUtf8(VisibleText(name)); }

// The order of names in the tree and in the file list: without regard to
// case, then with it, as the file list's cells compare.
bool NameBefore(const QString& a, const QString& b) {
    const int order = a.compare(b, Qt::CaseInsensitive);
    return order != 0 ? order < 0 : a < b;
}

}  // namespace

void ReadOffUi(std::function<void()> work) {
    ReaderPool& pool = Pool();
    std::lock_guard<std::mutex> hold(pool.lock);
    pool.jobs.push_back(std::move(work));
    if (pool.idle >= int(pool.jobs.size()) || pool.readers >= MostReaders) {
        pool.wake.notify_one();
        return;
    }
    ++pool.readers;
    std::thread(ReaderLoop).detach();
}

int CountBusyReaders() {
    ReaderPool& pool = Pool();
    std::lock_guard<std::mutex> hold(pool.lock);
    return pool.readers - pool.idle;
}

void DeliverToUi(std::function<void()> work) {
    Deliveries& deliveries = Delivered();
    std::lock_guard<std::mutex> hold(deliveries.lock);
    if (deliveries.receiver == nullptr) return;
    deliveries.waiting.push_back(std::move(work));
    if (!deliveries.wakePosted) {
        deliveries.wakePosted = true;
        QCoreApplication::postEvent(deliveries.receiver, new QEvent(QEvent::User));
    }
}

void StartFolderReads() {
    std::lock_guard<std::mutex> hold(Delivered().lock);
    if (Delivered().receiver == nullptr) Delivered().receiver = new DeliveryReceiver;
}

void StopFolderReads() {
    QObject* receiver = nullptr;
    std::vector<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> hold(Delivered().lock);
        receiver = Delivered().receiver;
        Delivered().receiver = nullptr;
        Delivered().wakePosted = false;
        dropped.swap(Delivered().waiting);
    }
    delete receiver;  // and the wake posted to it
    ReaderPool& pool = Pool();
    std::lock_guard<std::mutex> hold(pool.lock);
    pool.jobs.clear();  // reads not yet begun are not wanted any more
}

bool IsShownFolderName(const std::string& name) {
    // Hidden folders (a name that starts with a dot) are shown too, after the others.
    return !name.empty() && name != "." && name != "..";
}

std::vector<FolderName> ReadSubfolderNames(const std::string& path) {
    std::vector<FolderName> names;
    ForEachEntry(path, [&](int folder, const dirent* entry) {
        const std::string name = entry->d_name;
        if (IsShownFolderName(name) && EntryIsFolder(folder, entry)) names.push_back(FolderName{name, ShownName(name)});
        return true;
    });
    std::sort(names.begin(), names.end(), [](const FolderName& a, const FolderName& b) {
        const bool aHidden = a.name[0] == '.', bHidden = b.name[0] == '.';
        return aHidden != bHidden ? bHidden : NameBefore(a.shown, b.shown);
    });
    return names;
}

bool HasSubfolder(const std::string& path) {
    bool found = false;
    ForEachEntry(path, [&](int folder, const dirent* entry) {
        found = IsShownFolderName(entry->d_name) && EntryIsFolder(folder, entry);
        return !found;
    });
    return found;
}

FileListing ReadFileListing(const std::string& path, std::shared_ptr<const FileListing> before) {
    FileListing listing;
    listing.folder = path;
    const QLocale locale;
    // A file that has not changed since the listing before keeps its texts:
    // a folder that changes all the time mostly holds files that do not.
    std::unordered_map<std::string, const FileListEntry*> known;
    if (before && before->folder == path)
        for (const FileListEntry& file : before->entries) known.emplace(file.name, &file);
    listing.readable = ForEachEntry(path, [&](int folder, const dirent* entry) {
        // A folder's entry says what it is: nothing inside it, or beneath a
        // mount point there, is asked.
        if (entry->d_type == DT_DIR) return true;
        struct stat status {};
        if (!EntryStatus(folder, entry, status) || !S_ISREG(status.st_mode)) return true;
        const qint64 size = qint64(status.st_size);
        const qint64 modified = qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
        auto same = known.find(entry->d_name);
        if (same != known.end() && same->second->size == size && same->second->modified == modified) {
            listing.entries.push_back(*same->second);
            return true;
        }
        FileListEntry file;
        file.name = entry->d_name;
        file.shown = ShownName(file.name);
        file.size = size;
        file.modified = modified;
        file.modifiedText = locale.toString(QDateTime::fromMSecsSinceEpoch(modified), QLocale::ShortFormat);
        const QString suffix = QFileInfo(file.shown).suffix();
        file.type = suffix.isEmpty() ? QStringLiteral("File") : suffix.toUpper() + " File";
        file.sizeText = locale.toString((file.size + 1023) / 1024) + " KB";  // kilobytes, rounded up
        listing.entries.push_back(std::move(file));
        return true;
    });
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const FileListEntry& a, const FileListEntry& b) { return NameBefore(a.shown, b.shown); });
    return listing;
}

}  // namespace tk::qt
