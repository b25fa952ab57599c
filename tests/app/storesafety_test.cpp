#include <csignal>
#include <memory>
#include <thread>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "loopbackserver.h"
#include "platform/xmldocument.h"
#include "store/storelock.h"
#include "testfiles.h"

namespace quorvel {
namespace {

using test::LoopbackServer;
using test::fileMode;
using test::readFile;
using test::served;
using test::writeFile;

// The real program, started without a display; several may run at once.
class Quorvel {
public:
    explicit Quorvel(const QStringList& arguments, const QString& probe = "http://127.0.0.1:1/",
                     std::function<void()> inChild = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        env.insert("QUORVEL_PROBE_URL", probe);
        m_process.setProcessEnvironment(env);
        if (inChild)
            m_process.setChildProcessModifier(inChild);
        m_process.start(QUORVEL_BINARY, arguments);
    }
    // Waits for the end; the exit status (-1 when it crashed or hung).
    int finish() {
        if (!m_process.waitForFinished(120000) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        m_err = QString::fromLocal8Bit(m_process.readAllStandardError());
        return m_process.exitCode();
    }
    QString err() const { return m_err; }

private:
    QProcess m_process;
    QString m_err;
};

// An OPML file of count outlines at loopback addresses that refuse connections.
QString writeOpml(const QString& path, const QString& tag, int count) {
    QByteArray opml = "<opml version='1.0'><body>";
    for (int i = 0; i < count; ++i)
        opml += "<outline text='f' xmlUrl='http://127.0.0.1:1/" + tag.toUtf8() + "/" +
                QByteArray::number(i) + "'/>";
    EXPECT_TRUE(writeFile(path, opml + "</body></opml>"));
    return path;
}

QStringList storedUrls(const QString& folder) {
    return test::storedFeeds(FeedStore(folder), {"url"});
}

TEST(ConcurrentWriters, TwoImportsAtOnceIntoANewFolderKeepEveryFeedAndBothSucceed) {
    QTemporaryDir dir;
    const QString data = dir.path() + "/data";
    Quorvel first(
        {"--data-dir", data, "--import-opml", writeOpml(dir.path() + "/a.opml", "a", 2000)});
    Quorvel second(
        {"--data-dir", data, "--import-opml", writeOpml(dir.path() + "/b.opml", "b", 2000)});
    for (Quorvel* run : {&first, &second}) {
        EXPECT_EQ(run->finish(), 0) << run->err().toStdString();
        EXPECT_TRUE(run->err().startsWith("Imported 2000 feeds into")) << run->err().toStdString();
    }
    const QStringList urls = storedUrls(data);
    EXPECT_EQ(urls.size(), 4002) << "both imports and the two first-start feeds";
    EXPECT_EQ(urls.filter("/a/").size(), 2000);
    EXPECT_EQ(urls.filter("/b/").size(), 2000);
    EXPECT_EQ(fileMode(data + "/rss_feeds.xml"), 0600);
}

TEST(ConcurrentWriters, AnImportDuringAnUpgradingRefreshKeepsEveryImportedFeed) {
    QTemporaryDir dir;
    const QString opml = writeOpml(dir.path() + "/new.opml", "new", 300);
    QByteArray old = "<root quorvelVersion='1_5_0_0' refresh='60000' min='false' trans='255' "
                     "magnetic='false' heading='' link='' hover='' visited='' bDate='' body=''>";
    for (int i = 0; i < 2000; ++i)
        old += "<feed url='http://127.0.0.1:1/old/" + QByteArray::number(i) + "' disabled='true'/>";
    old += "</root>";
    // The import starts at different moments of the refresh's upgrade.
    for (const int delayMs : {0, 10, 25, 50, 100}) {
        const QString data = dir.path() + "/run" + QString::number(delayMs);
        ASSERT_TRUE(QDir().mkpath(data));
        ASSERT_TRUE(writeFile(data + "/rss_feeds.xml", old));
        Quorvel refresh({"--refresh", "--data-dir", data});
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        Quorvel import({"--data-dir", data, "--import-opml", opml});
        EXPECT_EQ(import.finish(), 0) << import.err().toStdString();
        EXPECT_EQ(refresh.finish(), 0) << refresh.err().toStdString();
        EXPECT_TRUE(refresh.err().contains("Quorvel RSS Reader will now update"));
        const QStringList urls = storedUrls(data);
        EXPECT_EQ(urls.filter("/new/").size(), 300) << "import " << delayMs << " ms later";
        EXPECT_EQ(urls.filter("/old/").size(), 2000);
        const XmlDocument store = XmlDocument::fromFile(data + "/rss_feeds.xml");
        EXPECT_EQ(store.documentElement().getAttribute("quorvelVersion"), "1_6_0_0");
    }
}

// Keeps the program from writing into folder: a read-only bind mount when running as root
// (root passes any permission check), otherwise permissions that forbid writing.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& folder) : m_path(QFile::encodeName(folder)) {
        if (::geteuid() != 0) {
            m_active = ::chmod(m_path.constData(), 0500) == 0;
            return;
        }
        m_mounted = ::mount(m_path.constData(), m_path.constData(), nullptr, MS_BIND, nullptr) == 0;
        m_active = m_mounted && ::mount(nullptr, m_path.constData(), nullptr,
                                        MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyFolder() {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
        else
            ::chmod(m_path.constData(), 0700);
    }
    bool active() const { return m_active; }

private:
    QByteArray m_path;
    bool m_mounted = false, m_active = false;
};

class ImportMessages : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString data = dir.path() + "/data";
    QString opml = writeOpml(dir.path() + "/in.opml", "in", 2000);
    QByteArray before;

    void SetUp() override {
        Quorvel create(
            {"--data-dir", data, "--import-opml", writeOpml(dir.path() + "/one.opml", "one", 1)});
        ASSERT_EQ(create.finish(), 0) << create.err().toStdString();
        before = readFile(data + "/rss_feeds.xml");
    }
    // Runs the import; expects a failure that names what happened and leaves the store.
    void expectFailure(const QString& message, std::function<void()> inChild = {}) {
        Quorvel run({"--data-dir", data, "--import-opml", opml}, "http://127.0.0.1:1/",
                    std::move(inChild));
        EXPECT_EQ(run.finish(), 1) << run.err().toStdString();
        EXPECT_TRUE(run.err().contains(message)) << run.err().toStdString();
        EXPECT_FALSE(run.err().contains("valid OPML")) << run.err().toStdString();
        EXPECT_EQ(readFile(data + "/rss_feeds.xml"), before);
    }
};

TEST_F(ImportMessages, BusyFullDiskAndReadOnlyStoresEachGetTheirOwnMessage) {
    {
        StoreLock otherWriter(data + "/rss_feeds.xml", 0);
        ASSERT_TRUE(otherWriter.isLocked());
        expectFailure("The feed list is busy");
    }
    expectFailure("The disk is full", [] {
        // The child may write no file larger than a few bytes, as on a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit tiny{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &tiny);
    });
    {
        ReadOnlyFolder readOnly(data);
        if (readOnly.active())
            expectFailure("read-only");
        else
            std::fprintf(stderr, "note: no way to make a folder read-only here; case skipped\n");
    }
    Quorvel works({"--data-dir", data, "--import-opml", opml});
    EXPECT_EQ(works.finish(), 0) << works.err().toStdString();
}

TEST(DataFolderFiles, ARefreshNeverWritesThroughPlantedLinksAndLogsEachDeadFeedOnOneLine) {
    LoopbackServer server;
    server.setRoute("/probe", served("up"));
    QTemporaryDir dir;
    const QString data = dir.path();
    // 2,500 feeds on a port that refuses connections, one with a forged line in its address
    // and one with user info.
    QByteArray store = "<root>";
    for (int i = 0; i < 2500; ++i)
        store += "<feed url='http://127.0.0.1:1/dead/" + QByteArray::number(i) + "'/>";
    store += "<feed url='http://127.0.0.1:1/x&#13;&#10;01/01/2030-00:00:00 forged'/>"
             "<feed url='http://me:secret@127.0.0.1:1/private'/></root>";
    ASSERT_TRUE(writeFile(data + "/rss_feeds.xml", store));
    for (const char* name : {"feeds.htm", "error.log"}) {
        ASSERT_TRUE(writeFile(data + "/victim-" + name, "the user's own file\n"));
        ASSERT_TRUE(QFile::link(data + "/victim-" + name, data + "/" + name));
    }

    Quorvel refresh({"--refresh", "--data-dir", data}, server.url("/probe"));
    ASSERT_EQ(refresh.finish(), 0) << refresh.err().toStdString();
    for (const char* name : {"feeds.htm", "error.log"}) {
        EXPECT_EQ(readFile(data + "/victim-" + name), "the user's own file\n") << name;
        EXPECT_FALSE(QFileInfo(data + "/" + name).isSymLink()) << name;
        EXPECT_EQ(fileMode(data + "/" + name), 0600) << name;
    }
    const QByteArray log = readFile(data + "/error.log");
    EXPECT_EQ(log.count("\r\n"), 1 + 2502) << "the heading and one line per dead feed";
    EXPECT_EQ(log.count('\n'), log.count("\r\n"));
    EXPECT_TRUE(log.contains(" http://127.0.0.1:1/x%0D%0A01/01/2030-00:00:00%20forged\r\n"));
    EXPECT_TRUE(log.contains(" http://127.0.0.1:1/private\r\n"));
    EXPECT_FALSE(log.contains("secret"));
}

} // namespace
} // namespace quorvel
