// The office book's own cases on a real PostgreSQL + PostGIS server: the
// schema version, rights, passwords and PostGIS, a lost connection, and
// dorvane-cli programs adding, billing and paying at once while the server
// keeps running or is stopped under them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "book/job_source.h"
#include "book/open_book.h"
#include "book/pg_store.h"
#include "book_fixture.h"
#include "common/run_command.h"
#include "pg_environment.h"

namespace dorvane::book {
namespace {

namespace fs = std::filesystem;
using dorvane::testing::PgServer;
using dorvane::testing::SquareField;
using dorvane::testing::TempFolder;
using dorvane::testing::WriteText;

const std::string kCliProgram = std::string(DORVANE_BINARY_DIR) + "/bin/dorvane-cli";

std::string DatabaseOf(const std::string& uri) {
    const auto at = uri.find("@/") + 2;
    return uri.substr(at, uri.find('?') - at);
}

void WriteFields(const fs::path& folder, int first, int count, float lon0) {
    fs::create_directories(folder);
    for (int i = first; i < first + count; ++i)
        WriteText(folder / ("F" + std::to_string(i) + ".txt"),
                  WriteArea(SquareField(lon0 + 0.01f * static_cast<float>(i), 30.0f, 0.001f)));
}

std::vector<Measurement> ReadFolder(const fs::path& folder) {
    std::vector<Measurement> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        Measurement m;
        if (ReadMeasurement(e.path(), m).ok()) out.push_back(std::move(m));
    }
    return out;
}

std::string Cli(const std::string& uri) { return kCliProgram + " -Code_Eng book --book '" + uri + "' "; }

struct OfficeBook : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(Server()) << ServerError(); }
};

TEST_F(OfficeBook, ANewerBookIsRefusedUnchangedAndTheLocationHidesPasswords) {
    const std::string uri = Server()->NewBook();
    std::unique_ptr<BookStore> book;
    ASSERT_TRUE(OpenBook(uri, {}, book).ok());
    book.reset();
    const std::string db = DatabaseOf(uri);
    ASSERT_TRUE(Server()->Psql(db, "UPDATE dorvane_book SET value = '99' WHERE name = 'schema_version'"));
    const BookStatus st = OpenBook(uri, {}, book);
    EXPECT_EQ(st.error, BookError::kNewerBook);
    EXPECT_NE(st.message.find("newer Dorvane"), std::string::npos) << st.message;
    EXPECT_EQ(Server()->Query(db, "SELECT value FROM dorvane_book WHERE name = 'schema_version'"), "99");
    struct Case {
        std::string location;
        std::string shown;
    };
    const Case cases[] = {
        {"postgresql://clerk:secret@office/season", "postgresql://clerk@office/season"},
        {"postgres://clerk:s3@office:5433/season?sslmode=require", "postgres://clerk@office:5433/season?sslmode=require"},
        {"postgresql://office/season?user=clerk&password=secret&sslmode=verify-full",
         "postgresql://office/season?user=clerk&sslmode=verify-full"},
        {"postgresql://office/season?password=secret", "postgresql://office/season"},
        {"postgresql:///season?host=/tmp/x", "postgresql:///season?host=/tmp/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(PgLocationForDisplay(c.location), c.shown) << c.location;
    EXPECT_TRUE(IsPgLocation("postgres://x/y"));
    EXPECT_FALSE(IsPgLocation("PG:dbname=x"));
    EXPECT_FALSE(IsPgLocation("/home/u/postgresql://book.gpkg"));
}

// Who may do what: each case opens the office book as some role (or on a
// server that lacks what the book needs) and tries an add; refusals name the
// cause, and nothing is changed by them.
TEST_F(OfficeBook, RightsPasswordsAndPostgisGiveClearMessages) {
    const std::string uri = Server()->NewBook();
    const std::string db = DatabaseOf(uri);
    std::unique_ptr<BookStore> owner;
    ASSERT_TRUE(OpenBook(uri, {}, owner).ok());  // the owner creates the tables
    ASSERT_TRUE(Server()->Psql("postgres", "CREATE ROLE nobody_" + db + " LOGIN; CREATE ROLE reader_" + db +
                                               " LOGIN; CREATE ROLE plain_" + db + " LOGIN CREATEDB"));
    ASSERT_TRUE(Server()->Psql(db, "GRANT SELECT ON ALL TABLES IN SCHEMA public TO reader_" + db));
    // A PostGIS that says it is 2.5: a function of that name found first on
    // the search path the URI sets.
    ASSERT_TRUE(Server()->Psql(db, "CREATE SCHEMA old_postgis; CREATE FUNCTION old_postgis.postgis_lib_version() "
                                   "RETURNS text LANGUAGE sql AS $$ SELECT '2.5.5'::text $$"));
    // A database of its own without PostGIS, owned by a role that may not install it.
    ASSERT_TRUE(Server()->Psql("postgres", "CREATE DATABASE plain_" + db + " OWNER plain_" + db));
    TempFolder dir;
    const fs::path pass = dir / "pgpass";
    WriteText(pass, "*:*:*:" + std::string(PgServer::kPasswordRole) + ":right-one\n");
    ::chmod(pass.c_str(), 0600);
    const fs::path wrongPass = dir / "pgpass-wrong";
    WriteText(wrongPass, "*:*:*:" + std::string(PgServer::kPasswordRole) + ":wrong-one\n");
    ::chmod(wrongPass.c_str(), 0600);
    const std::string sock = "?host=" + Server()->SocketDir() + "&port=" + std::to_string(PgServer::kPort);
    struct Case {
        const char* what;
        std::string uri;
        std::string passFile;  ///< PGPASSFILE ("" = none)
        BookError open;        ///< opening
        BookError add;         ///< adding one job, when it opened
        const char* says;      ///< part of the message
    };
    const Case cases[] = {
        {"right password from PGPASSFILE", Server()->Uri(db, PgServer::kPasswordRole), pass.string(), BookError::kNone,
         BookError::kNone, ""},
        {"wrong password in the URI", "postgresql://" + std::string(PgServer::kPasswordRole) + ":wrong@/" + db + sock,
         "", BookError::kCannotOpen, BookError::kNone, "user name or password"},
        {"wrong password in PGPASSFILE", Server()->Uri(db, PgServer::kPasswordRole), wrongPass.string(),
         BookError::kCannotOpen, BookError::kNone, "user name or password"},
        {"no password at all", Server()->Uri(db, PgServer::kPasswordRole), "/nonexistent", BookError::kCannotOpen,
         BookError::kNone, "password"},
        {"a role without rights", Server()->Uri(db, "nobody_" + db), "", BookError::kReadOnly, BookError::kNone,
         "no right"},
        {"a role that may only read", Server()->Uri(db, "reader_" + db), "", BookError::kNone, BookError::kReadOnly,
         "no right"},
        {"a role that does not exist", Server()->Uri(db, "ghost"), "", BookError::kCannotOpen, BookError::kNone,
         "does not exist"},
        {"a database without PostGIS", Server()->Uri("plain_" + db, "plain_" + db), "", BookError::kCannotOpen,
         BookError::kNone, "CREATE EXTENSION postgis"},
        {"an older PostGIS", Server()->Uri(db) + "&options=-csearch_path%3Dold_postgis,public", "",
         BookError::kCannotOpen, BookError::kNone, "PostGIS 2.5.5 is older than 3.0"},
    };
    const char* oldPass = std::getenv("PGPASSFILE");
    const std::string keep = oldPass ? oldPass : "";
    float lon = 100.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A measurement of its own for each case, new to the book.
        lon += 1.0f;
        WriteText(dir / "A.txt", WriteArea(SquareField(lon, 39.0f, 0.001f)));
        Measurement m;
        ASSERT_TRUE(ReadMeasurement(dir / "A.txt", m).ok());
        if (c.passFile.empty()) ::unsetenv("PGPASSFILE");
        else ::setenv("PGPASSFILE", c.passFile.c_str(), 1);
        std::unique_ptr<BookStore> book;
        const BookStatus opened = OpenBook(c.uri, {}, book);
        EXPECT_EQ(opened.error, c.open) << opened.message;
        if (!opened.ok()) {
            EXPECT_NE(opened.message.find(c.says), std::string::npos) << opened.message;
            EXPECT_EQ(opened.message.find("wrong@"), std::string::npos) << opened.message;
            continue;
        }
        std::vector<AddOutcome> out;
        std::vector<Job> jobs;
        EXPECT_TRUE(book->ListJobs({}, jobs).ok());
        const BookStatus added = book->AddJobs(std::span(&m, 1), {}, out);
        EXPECT_EQ(added.error, c.add) << added.message;
        if (!added.ok()) {
            EXPECT_NE(added.message.find(c.says), std::string::npos) << added.message;
        }
    }
    if (keep.empty()) ::unsetenv("PGPASSFILE");
    else ::setenv("PGPASSFILE", keep.c_str(), 1);
    EXPECT_EQ(Server()->Query(db, "SELECT COUNT(*) FROM jobs"), "1");  // the one with the right password
    EXPECT_EQ(Server()->Query("plain_" + db, "SELECT COUNT(*) FROM pg_extension WHERE extname = 'postgis'"), "0");
}

// The server stopped under an open book: the call in flight fails with a
// clear message and changes nothing; once the server is back the same store
// connects again by itself.
TEST_F(OfficeBook, ALostConnectionIsAClearErrorAndTheNextCallReconnects) {
    const std::string uri = Server()->NewBook();
    std::unique_ptr<BookStore> book;
    ASSERT_TRUE(OpenBook(uri, {}, book).ok());
    TempFolder dir;
    WriteFields(dir / "a", 0, 3, 100.0f);
    WriteFields(dir / "b", 3, 3, 100.0f);
    std::vector<AddOutcome> out;
    ASSERT_TRUE(book->AddJobs(ReadFolder(dir / "a"), {}, out).ok());
    ASSERT_TRUE(Server()->Crash());
    const BookStatus lost = book->AddJobs(ReadFolder(dir / "b"), {}, out);
    EXPECT_EQ(lost.error, BookError::kIo);
    EXPECT_NE(lost.message.find("connection"), std::string::npos) << lost.message;
    std::vector<Job> jobs;
    const BookStatus down = book->ListJobs({}, jobs);  // the server is still down
    EXPECT_EQ(down.error, BookError::kCannotOpen) << down.message;
    std::string error;
    ASSERT_TRUE(Server()->Restart(error)) << error;
    ASSERT_TRUE(book->ListJobs({}, jobs).ok());
    EXPECT_EQ(jobs.size(), 3u);
    ASSERT_TRUE(book->AddJobs(ReadFolder(dir / "b"), {}, out).ok());
    ASSERT_TRUE(book->ListJobs({}, jobs).ok());
    EXPECT_EQ(jobs.size(), 6u);
}

// Nothing waits without bound: a change that needs a lock another session
// keeps is refused as busy after the lock timeout, with nothing changed, and
// goes through once the lock is let go.
TEST_F(OfficeBook, AChangeWaitsNoLongerThanTheLockTimeout) {
    const std::string uri = Server()->NewBook();
    const std::string db = DatabaseOf(uri);
    PgOptions o;
    o.lockTimeoutMs = 300;
    std::unique_ptr<BookStore> book;
    ASSERT_TRUE(OpenPgBook(uri, o, book).ok());
    TempFolder dir;
    WriteFields(dir / "a", 0, 2, 120.0f);
    const std::string psql = "psql -X -q -h " + Server()->SocketDir() + " -p " + std::to_string(PgServer::kPort) +
                             " -U " + PgServer::kSuperuser + " -d " + db + " -c " +
                             PgServer::Quote("BEGIN; LOCK TABLE jobs IN EXCLUSIVE MODE; SELECT pg_sleep(1.5)");
    std::thread holder([&] { test::RunCommand(psql + " >/dev/null 2>&1"); });
    for (int i = 0; i < 200 && Server()->Query(db, "SELECT COUNT(*) FROM pg_locks WHERE mode = 'ExclusiveLock' AND "
                                                   "locktype = 'relation' AND granted") != "1";
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<AddOutcome> out;
    const BookStatus st = book->AddJobs(ReadFolder(dir / "a"), {}, out);
    const auto waited = std::chrono::steady_clock::now() - t0;
    holder.join();
    EXPECT_EQ(st.error, BookError::kBusy) << st.message;
    EXPECT_NE(st.message.find("nothing was changed"), std::string::npos) << st.message;
    EXPECT_LT(waited, std::chrono::milliseconds(1200));
    EXPECT_EQ(Server()->Query(db, "SELECT COUNT(*) FROM jobs"), "0");
    ASSERT_TRUE(book->AddJobs(ReadFolder(dir / "a"), {}, out).ok());
    EXPECT_EQ(Server()->Query(db, "SELECT COUNT(*) FROM jobs"), "2");
}

pid_t Spawn(const std::vector<std::string>& args, const fs::path& log) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

int Wait(pid_t pid) {
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Four programs at once on one office book: each adds an overlapping part of
// 500 measurements, then bills and pays its own customer's jobs several times
// over. Every measurement is one job, bill numbers run 0001.. without a gap
// or a repeat, and every total is the sum of its parts.
TEST_F(OfficeBook, FourProgramsAddBillAndPayAtOnceLoseNothing) {
    constexpr int kPrograms = 4, kMeasurements = 500, kShare = 200, kRounds = 2;
    const std::string uri = Server()->NewBook();
    const std::string db = DatabaseOf(uri);
    TempFolder dir;
    WriteFields(dir / "all", 0, kMeasurements, 60.0f);
    std::unique_ptr<BookStore> book;
    ASSERT_TRUE(OpenBook(uri, {}, book).ok());
    for (int p = 0; p < kPrograms; ++p) {
        Customer customer;
        customer.name = "C" + std::to_string(p);
        customer.defaultPriceFen[static_cast<int>(WorkType::kHarvesting)] = 8000;
        CustomerId id = 0;
        ASSERT_TRUE(book->AddCustomer(customer, id).ok());
        // Program p's share: 200 files from 125p (wrapping): 75 shared with
        // each neighbour, 50 its own, so every customer has jobs to bill.
        const fs::path share = dir / ("share" + std::to_string(p));
        fs::create_directories(share);
        for (int k = 0; k < kShare; ++k) {
            const int i = (p * 125 + k) % kMeasurements;
            fs::copy_file(dir / "all" / ("F" + std::to_string(i) + ".txt"), share / ("F" + std::to_string(i) + ".txt"));
        }
    }
    std::vector<pid_t> pids;
    const auto started = std::chrono::steady_clock::now();
    for (int p = 0; p < kPrograms; ++p)
        pids.push_back(Spawn({kCliProgram, "-Code_Eng", "book", "--book", uri, "add", (dir / ("share" + std::to_string(p))).string(),
                              "--customer", "C" + std::to_string(p)},
                             dir / ("add" + std::to_string(p) + ".log")));
    for (int p = 0; p < kPrograms; ++p)
        EXPECT_EQ(Wait(pids[p]), 0) << test::RunCommand("cat " + (dir / ("add" + std::to_string(p) + ".log")).string()).out;
    const auto added = std::chrono::steady_clock::now();
    EXPECT_EQ(Server()->Query(db, "SELECT COUNT(*), COUNT(DISTINCT identity) FROM jobs"), "500|500");
    // Each program bills its customer's jobs in rounds (each bill takes what
    // is unbilled) and pays 1 yuan on account each round.
    pids.clear();
    for (int p = 0; p < kPrograms; ++p) {
        const std::string script =
            "for r in $(seq " + std::to_string(kRounds) + "); do " + Cli(uri) + "bill C" + std::to_string(p) +
            " --date 2026-05-0$r; " + Cli(uri) + "pay C" + std::to_string(p) + " 1 --date 2026-06-01; done";
        pids.push_back(Spawn({"/bin/sh", "-c", script}, dir / ("bill" + std::to_string(p) + ".log")));
    }
    for (pid_t pid : pids) Wait(pid);
    std::printf("adding took %lld ms, billing and paying %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(added - started).count()),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - added).count()));
    const std::string bills = Server()->Query(db, "SELECT COUNT(*), COUNT(DISTINCT number), MAX(seq) FROM invoices");
    const auto count = Server()->Query(db, "SELECT COUNT(*) FROM invoices");
    EXPECT_EQ(bills, count + "|" + count + "|" + count);  // unique and gap-free
    EXPECT_GE(std::atoi(count.c_str()), kPrograms);
    // Every job billed once: on exactly one bill, through a line of that bill.
    EXPECT_EQ(Server()->Query(db, "SELECT COUNT(*) FROM jobs WHERE bill_id IS NULL"), "0");
    EXPECT_EQ(Server()->Query(db, "SELECT COUNT(*), COUNT(DISTINCT job_id) FROM invoice_lines"), "500|500");
    EXPECT_EQ(Server()->Query(db, "SELECT COUNT(*) FROM payments"), std::to_string(kPrograms * kRounds));
    EXPECT_EQ(Server()->Query(db, "SELECT SUM(amount_fen) FROM payment_allocations"),
              std::to_string(kPrograms * kRounds * 100));
    std::string report;
    ASSERT_TRUE(book->CheckIntegrity(report).ok());
    EXPECT_EQ(report, "ok");
    SeasonFigures season;
    ASSERT_TRUE(book->Season({}, season).ok());
    EXPECT_EQ(season.overall.jobs, kMeasurements);
    EXPECT_EQ(season.overall.paidFen, kPrograms * kRounds * 100);
    EXPECT_EQ(std::to_string(season.overall.billedFen), Server()->Query(db, "SELECT SUM(amount_fen) FROM invoice_lines"));
}

// pg_ctl stop -m immediate while an add and while a bill is in the middle of
// its transaction: another session holds a lock the change needs next, so
// the program is caught waiting after its first reads (seen in
// pg_stat_activity), and the server is stopped then. The program says the
// connection was lost and nothing was changed; after the restart the book
// holds none of the change, numbers still in sequence; run again, the change
// goes through whole.
TEST_F(OfficeBook, AServerStoppedDuringAnAddOrABillLeavesTheWholeChangeOrNone) {
    constexpr int kJobs = 300;
    const std::string uri = Server()->NewBook();
    const std::string db = DatabaseOf(uri);
    TempFolder dir;
    WriteFields(dir / "in", 0, kJobs, 70.0f);
    {
        std::unique_ptr<BookStore> book;
        ASSERT_TRUE(OpenBook(uri, {}, book).ok());
        Customer li;
        li.name = "Li";
        li.defaultPriceFen[static_cast<int>(WorkType::kHarvesting)] = 10000;
        CustomerId id = 0;
        ASSERT_TRUE(book->AddCustomer(li, id).ok());
        // A bill voided before: the next number is 2026-0002.
        std::vector<AddOutcome> out;
        WriteFields(dir / "old", 1000, 1, 70.0f);
        JobTerms t;
        t.customer = "Li";
        ASSERT_TRUE(book->AddJobs(ReadFolder(dir / "old"), t, out).ok());
        Bill b;
        ASSERT_TRUE(book->IssueBill({"Li", {out[0].id}, {}, {}, "2026-05-01", {}}, b).ok());
        ASSERT_TRUE(book->VoidBill(b.number, "2026-05-02").ok());
    }
    const std::string kLiveBill = "(SELECT fid FROM invoices WHERE status = 'issued')";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* lock;   ///< what the other session holds
        std::string none;   ///< the book's state without the change, and with it whole
        std::string whole;
    };
    const std::string state = "SELECT (SELECT COUNT(*) FROM jobs WHERE customer_id IS NOT NULL), "
                              "(SELECT COUNT(*) FROM invoices), (SELECT COUNT(*) FROM invoices WHERE status = 'issued'), "
                              "(SELECT COUNT(*) FROM invoice_lines WHERE invoice_id = " + kLiveBill + "), "
                              "(SELECT COUNT(*) FROM jobs WHERE bill_id IS NOT NULL), "
                              "(SELECT string_agg(number, ',' ORDER BY number) FROM invoices)";
    const Case cases[] = {
        {"add",
         {kCliProgram, "-Code_Eng", "book", "--book", uri, "add", (dir / "in").string(), "--customer", "Li"},
         "LOCK TABLE jobs IN EXCLUSIVE MODE", "1|1|0|0|0|2026-0001", "301|1|0|0|0|2026-0001"},
        {"bill", {kCliProgram, "-Code_Eng", "book", "--book", uri, "bill", "Li", "--date", "2026-06-01"},
         "LOCK TABLE bill_counters IN EXCLUSIVE MODE", "301|1|0|0|0|2026-0001",
         "301|2|1|301|301|2026-0001,2026-0002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Server()->Query(db, state), c.none);
        const pid_t holder = Spawn({"/bin/sh", "-c",
                                    "psql -X -q -h " + Server()->SocketDir() + " -p " + std::to_string(PgServer::kPort) +
                                        " -U " + PgServer::kSuperuser + " -d " + db + " -c " +
                                        PgServer::Quote(std::string("BEGIN; ") + c.lock + "; SELECT pg_sleep(60)")},
                                   dir / "holder.log");
        const fs::path log = dir / (std::string(c.what) + ".log");
        // The lock first, then the program that will wait for it.
        const std::string held = "SELECT COUNT(*) FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid "
                                 "WHERE a.application_name = 'psql' AND l.granted AND l.mode = 'ExclusiveLock' "
                                 "AND l.locktype = 'relation'";
        for (int i = 0; i < 400 && Server()->Query(db, held) != "1"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        const pid_t pid = Spawn(c.args, log);
        const std::string waiting = "SELECT COUNT(*) FROM pg_stat_activity WHERE application_name = 'dorvane' "
                                    "AND wait_event_type = 'Lock' AND state = 'active' AND xact_start IS NOT NULL";
        bool caught = false;
        for (int i = 0; i < 400 && !caught; ++i) {
            caught = Server()->Query(db, waiting) == "1";
            if (!caught) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        EXPECT_TRUE(caught) << "the " << c.what << " never waited in its transaction";
        ASSERT_TRUE(Server()->Crash());
        const int status = Wait(pid);
        Wait(holder);
        std::string error;
        ASSERT_TRUE(Server()->Restart(error)) << error;
        const std::string said = test::RunCommand("cat " + log.string()).out;
        EXPECT_NE(status, 0) << said;
        EXPECT_NE(said.find("the connection to the server was lost"), std::string::npos) << said;
        EXPECT_NE(said.find("nothing was changed"), std::string::npos) << said;
        EXPECT_EQ(Server()->Query(db, state), c.none) << said;
        // Again with the server up: the whole change.
        EXPECT_EQ(Wait(Spawn(c.args, dir / "again.log")), 0) << test::RunCommand("cat " + (dir / "again.log").string()).out;
        EXPECT_EQ(Server()->Query(db, state), c.whole);
    }
}

// "Send to office" from a laptop's GeoPackage book made offline: its jobs go
// once with their customer and work type; a customer both books have is the
// office's (its prices come back), one the office lacks is sent, one the
// laptop lacks is taken; void jobs stay behind; sending again sends nothing.
TEST_F(OfficeBook, SendToOfficeSendsEachJobOnceAndTakesCustomersBack) {
    const std::string uri = Server()->NewBook();
    const std::string db = DatabaseOf(uri);
    TempFolder dir;
    const std::string laptop = Cli((dir / "laptop.gpkg").string());
    WriteFields(dir / "day", 0, 6, 40.0f);
    {
        // Made through the stores (the CLI's part is the send).
        std::unique_ptr<BookStore> mine, theirs;
        ASSERT_TRUE(OpenBook((dir / "laptop.gpkg").string(), {}, mine).ok());
        ASSERT_TRUE(OpenBook(uri, {}, theirs).ok());
        auto customer = [](BookStore& b, const char* name, const char* village, WorkType w, Fen price) {
            Customer c;
            c.name = name;
            c.village = village;
            c.defaultPriceFen[static_cast<int>(w)] = price;
            CustomerId id = 0;
            return b.AddCustomer(c, id).ok();
        };
        ASSERT_TRUE(customer(*mine, "Wang", "Dongcun", WorkType::kHarvesting, 8000));
        ASSERT_TRUE(customer(*mine, "Li", "", WorkType::kPloughing, 3000));
        ASSERT_TRUE(customer(*theirs, "Wang", "Xicun", WorkType::kHarvesting, 9500));
        ASSERT_TRUE(customer(*theirs, "Zhao", "", WorkType::kSowing, 2000));
        auto add = [&](BookStore& b, std::vector<int> files, JobTerms t) {
            std::vector<Measurement> ms;
            for (int f : files) {
                Measurement m;
                EXPECT_TRUE(ReadMeasurement(dir / "day" / ("F" + std::to_string(f) + ".txt"), m).ok());
                ms.push_back(std::move(m));
            }
            std::vector<AddOutcome> out;
            return b.AddJobs(ms, t, out).ok();
        };
        JobTerms wang, li;
        wang.customer = "Wang";
        li.customer = "Li";
        li.work = WorkType::kPloughing;
        ASSERT_TRUE(add(*mine, {0, 1}, wang));
        ASSERT_TRUE(add(*mine, {2}, li));
        ASSERT_TRUE(add(*mine, {3, 4}, {}));
        ASSERT_TRUE(mine->VoidJobs(std::vector<JobId>{5}).ok());
        // One measurement the office has already, from another laptop.
        ASSERT_TRUE(add(*theirs, {3}, {}));
    }
    struct Send {
        std::string said;
        std::string officeJobs;
    };
    const Send sends[] = {
        {"3 sent to the office book, 1 there already, 1 void not sent; 1 customers sent, 2 taken back\n",
         "F0.txt|Wang|harvesting|8000\nF1.txt|Wang|harvesting|8000\nF2.txt|Li|ploughing|3000\nF3.txt||harvesting|"},
        {"0 sent to the office book, 4 there already, 1 void not sent; 0 customers sent, 0 taken back\n",
         "F0.txt|Wang|harvesting|8000\nF1.txt|Wang|harvesting|8000\nF2.txt|Li|ploughing|3000\nF3.txt||harvesting|"},
    };
    for (const Send& s : sends) {
        const auto run = test::RunCommand(laptop + "send-to-office --office '" + uri + "' 2>&1");
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out, s.said);
        EXPECT_EQ(Server()->Query(db, "SELECT regexp_replace(j.file, '.*/', ''), COALESCE(c.name, ''), j.work, "
                                      "COALESCE(j.price_fen::text, '') FROM jobs j LEFT JOIN customers c "
                                      "ON c.fid = j.customer_id ORDER BY j.file"),
                  s.officeJobs);
    }
    // The office's Wang and Zhao came back to the laptop; its Li went to the office.
    const auto customers = test::RunCommand(laptop + "customer list --json");
    EXPECT_NE(customers.out.find("Zhao"), std::string::npos) << customers.out;
    EXPECT_NE(customers.out.find("Xicun"), std::string::npos) << customers.out;
    EXPECT_EQ(customers.out.find("Dongcun"), std::string::npos) << customers.out;
    EXPECT_EQ(Server()->Query(db, "SELECT name, village, price_harvesting_fen, price_ploughing_fen FROM customers "
                                  "ORDER BY name"),
              "Li|||3000\nWang|Xicun|9500|\nZhao|||");
    // No office to reach: a clear error, the laptop's book unchanged.
    const auto down = test::RunCommand(laptop + "send-to-office --office 'postgresql://nobody@/nothing?host=" +
                                       (dir / "nosocket").string() + "' 2>&1");
    EXPECT_NE(down.status, 0);
    EXPECT_NE(down.out.find("cannot be opened"), std::string::npos) << down.out;
}

}  // namespace
}  // namespace dorvane::book
