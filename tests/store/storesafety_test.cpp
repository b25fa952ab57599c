#include <chrono>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include "platform/atomicfile.h"
#include "platform/curlfetcher.h"
#include "store/feedstore.h"
#include "store/settingsdefaults.h"
#include "store/storeaccess.h"
#include "store/storelock.h"
#include "testfiles.h"

namespace quorvel {
namespace {

using test::fileMode;
using test::readFile;
using test::storedFeeds;
using test::writeFile;

// Appends a feed entry with this address.
FeedStore::Change appendFeed(const QString& url) {
    return [url](XmlDocument& document, QString*) {
        XmlNode feed = document.createElement("feed");
        feed.setAttribute("url", url);
        document.documentElement().appendChild(feed);
        return true;
    };
}

class StoreTransactions : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FeedStore store{dir.path()};
    void SetUp() override { ASSERT_TRUE(writeFile(store.storePath(), "<root/>")); }
};

TEST_F(StoreTransactions, AWriterWaitingForTheLockLoadsOnlyAfterTheHolderSaved) {
    auto holder = std::make_unique<StoreLock>(store.storePath(), 0);
    ASSERT_TRUE(holder->isLocked());
    EXPECT_TRUE(StoreLock::isHeldElsewhere(store.storePath()));
    EXPECT_FALSE(StoreLock(store.storePath(), 50).isLocked());
    bool saved = false;
    std::thread waiting([&] { saved = store.modify(appendFeed("http://127.0.0.22/"), nullptr, 5000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The holder saves its own change while the other writer waits.
    ASSERT_TRUE(writeFile(store.storePath(), "<root><feed url='http://127.0.0.21/'/></root>"));
    holder.reset();
    waiting.join();
    EXPECT_FALSE(StoreLock::isHeldElsewhere(store.storePath()));
    EXPECT_TRUE(saved);
    EXPECT_EQ(storedFeeds(store, {"url"}), QStringList({"http://127.0.0.21/", "http://127.0.0.22/"}));
}

TEST_F(StoreTransactions, BusyUnreadableOrDeclinedChangesLeaveTheFileAsItWas) {
    QString error;
    StoreProblem problem = StoreProblem::None;
    bool changed = false;
    const FeedStore::Change touch = [&](XmlDocument& document, QString* why) {
        changed = true;
        appendFeed("http://127.0.0.20/")(document, why);
        *why = "declined on purpose";
        return false;
    };
    {
        StoreLock otherWriter(store.storePath(), 0);
        EXPECT_FALSE(store.modify(touch, &error, 50, &problem));
        EXPECT_EQ(problem, StoreProblem::Busy);
        EXPECT_TRUE(error.contains("busy")) << error.toStdString();
        EXPECT_FALSE(changed) << "nothing runs without the lock";
    }
    EXPECT_FALSE(store.modify(touch, &error, 50, &problem));
    EXPECT_EQ(problem, StoreProblem::Refused);
    EXPECT_EQ(error, "declined on purpose");
    EXPECT_EQ(readFile(store.storePath()), "<root/>");

    ASSERT_TRUE(writeFile(store.storePath(), "<root>"));
    EXPECT_FALSE(store.modify(appendFeed("http://127.0.0.20/"), &error, 50, &problem));
    EXPECT_EQ(problem, StoreProblem::Unreadable);
    EXPECT_EQ(readFile(store.storePath()), "<root>");
}

TEST_F(StoreTransactions, FirstStartCreatesTheDefaultStoreOnlyWhileItIsMissing) {
    ASSERT_TRUE(writeFile(store.storePath(), "<root><feed url='http://127.0.0.23/'/></root>"));
    EXPECT_TRUE(createDefaultStore(store));
    EXPECT_EQ(storedFeeds(store, {"url"}), QStringList({"http://127.0.0.23/"})) << "never written over";

    // The first-start feeds may be replaced through the environment: web addresses only,
    // written as attribute values whatever characters they hold.
    ASSERT_TRUE(QFile::remove(store.storePath()));
    const QByteArray testFeeds = qgetenv("QUORVEL_FIRST_FEEDS");
    qputenv("QUORVEL_FIRST_FEEDS", "file:///etc/passwd  http://127.0.0.24/a?x=1&y=\"2\"\n"
                                   "notaurl http://127.0.0.25/b");
    ASSERT_TRUE(createDefaultStore(store));
    EXPECT_EQ(storedFeeds(store, {"url"}),
              QStringList({"http://127.0.0.24/a?x=1&y=\"2\"", "http://127.0.0.25/b"}));
    EXPECT_EQ(storedFeeds(store, {"headers"}), QStringList({"false", "true"}));
    qputenv("QUORVEL_FIRST_FEEDS", "javascript:alert(1)");
    EXPECT_EQ(defaultStoreText().count("https://"), 2) << "nothing usable: the built-in two";
    qputenv("QUORVEL_FIRST_FEEDS", testFeeds);
    EXPECT_EQ(store.load().documentElement().getAttribute("quorvelVersion"),
              QString(kCurrentStoreVersion));
    EXPECT_EQ(fileMode(store.storePath()), 0600);
}

TEST_F(StoreTransactions, TheLockSitsBesideTheRealFileAndNeverFollowsALink) {
    const QString linked = dir.path() + "/linked";
    ASSERT_TRUE(QFile::link(dir.path(), linked));
    const FeedStore viaLink(linked);
    EXPECT_EQ(StoreLock::lockPathFor(viaLink.storePath()), dir.path() + "/.rss_feeds.xml.lock");
    {
        StoreLock held(store.storePath(), 0);
        ASSERT_TRUE(held.isLocked());
        StoreProblem problem = StoreProblem::None;
        EXPECT_FALSE(viaLink.modify(appendFeed("http://127.0.0.20/"), nullptr, 50, &problem));
        EXPECT_EQ(problem, StoreProblem::Busy) << "two paths to one folder share one lock";
    }
    EXPECT_EQ(fileMode(StoreLock::lockPathFor(store.storePath())), 0600);

    // A link planted as the lock file is refused; its target is not created or changed.
    const QString lockPath = StoreLock::lockPathFor(store.storePath());
    ASSERT_TRUE(QFile::remove(lockPath));
    ASSERT_TRUE(QFile::link(dir.path() + "/target", lockPath));
    StoreProblem problem = StoreProblem::None;
    EXPECT_FALSE(store.modify(appendFeed("http://127.0.0.20/"), nullptr, 50, &problem));
    EXPECT_EQ(problem, StoreProblem::WriteFailed);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/target"));
    EXPECT_EQ(readFile(store.storePath()), "<root/>");
}

TEST(AtomicFiles, ReplaceAPlantedLinkAndLeaveItsTargetAlone) {
    QTemporaryDir dir;
    const QString victim = dir.path() + "/victim", page = dir.path() + "/feeds.htm";
    ASSERT_TRUE(writeFile(victim, "the user's own file"));
    ASSERT_TRUE(QFile::link(victim, page));
    QString error;
    ASSERT_TRUE(writeFileAtomically(page, "<html/>", &error)) << error.toStdString();
    EXPECT_EQ(readFile(victim), "the user's own file");
    EXPECT_FALSE(QFileInfo(page).isSymLink());
    EXPECT_EQ(readFile(page), "<html/>");
    EXPECT_EQ(fileMode(page), 0600);

    const mode_t oldMask = ::umask(022);
    ASSERT_TRUE(writeFileAtomically(dir.path() + "/export.opml", "x", nullptr, FileAccess::Shared));
    ::umask(oldMask);
    EXPECT_EQ(fileMode(dir.path() + "/export.opml"), 0644);

    // A failed write names the file, keeps the old one and leaves no temporary file behind.
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/taken"));
    int code = 0;
    EXPECT_FALSE(
        writeFileAtomically(dir.path() + "/taken", "x", &error, FileAccess::OwnerOnly, &code));
    EXPECT_EQ(code, EISDIR);
    EXPECT_TRUE(error.contains("taken")) << error.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"export.opml", "feeds.htm", "taken", "victim"}));
}

TEST(DataFolder, TheProgramFolderServesOnlyWhenNoOneElseCanWriteToIt) {
    QTemporaryDir home, program;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    QCoreApplication::setOrganizationName("quorvel-test");
    QCoreApplication::setApplicationName("datafolder");
    const QString perUser = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    ASSERT_EQ(perUser, home.path() + "/quorvel-test/datafolder");
    struct Case {
        const char* what;
        mode_t mode;
        bool othersOwnIt;
        bool used;
    };
    const Case cases[] = {
        {"private", 0700, false, true},         {"group-writable", 0770, false, false},
        {"other-writable", 0707, false, false}, {"sticky shared", 01777, false, false},
        {"someone else's", 0755, true, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(::chmod(QFile::encodeName(program.path()).constData(), c.mode), 0);
        if (c.othersOwnIt) {
            if (::geteuid() != 0)
                continue; // only root can hand a folder to another user
            ASSERT_EQ(::chown(QFile::encodeName(program.path()).constData(), 65534, 65534), 0);
        }
        EXPECT_EQ(resolveDataFolder(QString(), program.path()), c.used ? program.path() : perUser)
            << c.what;
    }
    EXPECT_EQ(fileMode(perUser), 0700) << "the per-user folder is created private";
    const QString option = home.path() + "/new/data";
    EXPECT_EQ(resolveDataFolder(option, program.path()), option);
    EXPECT_EQ(fileMode(option), 0700);
    qunsetenv("XDG_DATA_HOME");
}

TEST(WebAddresses, OnlyHttpAndHttpsWithAHostAreFeedAddresses) {
    for (const char* web : {"http://127.0.0.1/", "https://example.com/rss?x=1", "HTTP://X/",
                            "http://user:pass@host:8080/feed", " http://padded/ "})
        EXPECT_TRUE(isWebAddress(web)) << web;
    for (const char* other :
         {"htp://x", "file:///etc/passwd", "/dev/ptmx", "http:///dev/ptmx", "ftp://example.com/",
          "javascript:alert(1)", "http://", "", "example.com/rss", "data:text/xml,<rss/>"})
        EXPECT_FALSE(isWebAddress(other)) << other;
}

// The store and OPML files are read from disk; only web addresses go through the fetcher.
TEST(LoadXmlDocument, ReadsLocalFilesFromDiskAndOnlyWebAddressesThroughTheFetcher) {
    QTemporaryDir dir;
    const QString local = dir.filePath("store file.xml");
    ASSERT_TRUE(writeFile(local, "<root from='disk'/>"));
    test::LoopbackServer server;
    server.setRoute("/feed", test::served("<root from='web'/>"));
    CurlFetcher fetcher;

    const struct {
        QString source;
        bool withFetcher;
        QString from, error;
    } cases[] = {
        {local, false, "disk", ""},
        {QUrl::fromLocalFile(local).toString(QUrl::FullyEncoded), false, "disk", ""},
        {local, true, "disk", ""},
        {server.url("/feed"), true, "web", ""},
        {"ftp://127.0.0.1/feed", true, "", "not a web address: ftp://127.0.0.1/feed"},
        {server.url("/feed"), false, "", "without a fetcher"},
        {dir.filePath("missing.xml"), true, "", "missing.xml"},
    };
    for (const auto& c : cases) {
        QString error;
        const XmlDocument document =
            loadXmlDocument(c.source, c.withFetcher ? &fetcher : nullptr, &error);
        const std::string what = c.source.toStdString() + (c.withFetcher ? " (fetcher)" : "");
        if (c.from.isEmpty()) {
            EXPECT_TRUE(document.isNull()) << what;
            EXPECT_TRUE(error.contains(c.error)) << what << ": " << error.toStdString();
        } else {
            ASSERT_FALSE(document.isNull()) << what << ": " << error.toStdString();
            EXPECT_EQ(document.documentElement().getAttribute("from"), c.from) << what;
        }
    }
    EXPECT_EQ(server.totalRequests(), 1);
}

} // namespace
} // namespace quorvel
