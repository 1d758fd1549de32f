// Connecting to the office book, creating and checking its tables, and the
// transaction runner every operation goes through.
#include <unistd.h>

#include <chrono>
#include <random>
#include <regex>
#include <thread>

#include "book/pg_impl.h"

namespace dorvane::book {

namespace {

constexpr const char* kMetaTable = "dorvane_book";
constexpr const char* kVersionKey = "schema_version";
/// Key of the advisory lock that lets one program at a time create or
/// upgrade the tables (any fixed 64-bit number; "DORVANE" in ASCII).
constexpr const char* kSchemaLockKey = "19227513469357637";
/// Key of the session lock that queues the money operations (bills and
/// payments) of every program on the book ("DRVMONEY" in ASCII).
constexpr const char* kMoneyLockKey = "4923092232712373593";
/// The oldest PostGIS whose typmod'd geometry columns, ST_GeomFromText with
/// an SRID and ST_IsValid the book relies on all behave as it expects.
constexpr int kMinPostgisMajor = 3;
/// First pause before retrying a transaction the server refused to
/// serialize (ms); doubled each time up to kMaxRetryPauseMs, with jitter so
/// two programs do not meet again at once.
constexpr int kFirstRetryPauseMs = 2;
constexpr int kMaxRetryPauseMs = 200;

// Version 1. Text that is compared or sorted uses the "C" collation, the
// byte order the GeoPackage book (SQLite) sorts in, whatever the database's
// locale. Money is bigint fen. A job's identity is unique: two programs
// adding the same measurement at once make one job.
const char* const kCreateV1 = R"SQL(
CREATE TABLE dorvane_book (name text PRIMARY KEY, value text NOT NULL);
CREATE TABLE customers (
  fid bigserial PRIMARY KEY,
  name text COLLATE "C" NOT NULL UNIQUE CHECK (name <> ''),
  village text NOT NULL DEFAULT '', phone text NOT NULL DEFAULT '', notes text NOT NULL DEFAULT '',
  price_harvesting_fen bigint, price_ploughing_fen bigint, price_sowing_fen bigint,
  price_spraying_fen bigint, price_surveying_fen bigint, price_other_fen bigint);
CREATE TABLE invoices (
  fid bigserial PRIMARY KEY,
  number text COLLATE "C" NOT NULL UNIQUE,
  year integer NOT NULL, seq integer NOT NULL CHECK (seq > 0),
  customer_id bigint NOT NULL REFERENCES customers(fid),
  issued text COLLATE "C" NOT NULL, basis text NOT NULL,
  status text NOT NULL CHECK (status IN ('issued', 'void')),
  void_date text, total_fen bigint NOT NULL CHECK (total_fen >= 0),
  UNIQUE (year, seq));
CREATE TABLE bill_counters (year integer PRIMARY KEY, last_seq integer NOT NULL);
CREATE TABLE jobs (
  fid bigserial PRIMARY KEY,
  identity text COLLATE "C" NOT NULL UNIQUE,
  geometry_key text COLLATE "C" NOT NULL,
  shape text NOT NULL CHECK (shape IN ('field', 'line')),
  label text COLLATE "C" NOT NULL, file text COLLATE "C" NOT NULL, format integer NOT NULL,
  method integer, start_time timestamptz, end_time timestamptz,
  job_date text COLLATE "C" NOT NULL,
  work_width_m double precision, wgs84_area_m2 double precision NOT NULL,
  wgs84_length_m double precision NOT NULL,
  handheld_area_m2 double precision, handheld_length_m double precision,
  customer_id bigint REFERENCES customers(fid),
  village text COLLATE "C" NOT NULL DEFAULT '', work text NOT NULL, price_fen bigint,
  unit text NOT NULL, status text NOT NULL CHECK (status IN ('measured', 'billed', 'paid', 'void')),
  bill_id bigint REFERENCES invoices(fid),
  notes text COLLATE "C" NOT NULL DEFAULT '', added text NOT NULL,
  source_handheld boolean NOT NULL, source_bytes bytea NOT NULL,
  geom geometry(Geometry, 4326),
  CHECK ((status IN ('billed', 'paid')) = (bill_id IS NOT NULL)));
CREATE INDEX jobs_geometry_key ON jobs(geometry_key);
CREATE INDEX jobs_job_date ON jobs(job_date, fid);
CREATE INDEX jobs_customer ON jobs(customer_id);
CREATE INDEX jobs_bill ON jobs(bill_id);
CREATE INDEX jobs_area ON jobs(wgs84_area_m2, fid);
CREATE INDEX jobs_geom ON jobs USING gist(geom);
CREATE TABLE invoice_lines (
  fid bigserial PRIMARY KEY,
  invoice_id bigint NOT NULL REFERENCES invoices(fid),
  job_id bigint NOT NULL REFERENCES jobs(fid),
  label text NOT NULL, job_date text NOT NULL, work text NOT NULL, unit text NOT NULL, basis text NOT NULL,
  quantity_e4 bigint NOT NULL, price_fen bigint NOT NULL, amount_fen bigint NOT NULL);
CREATE INDEX invoice_lines_invoice ON invoice_lines(invoice_id);
CREATE TABLE payments (
  fid bigserial PRIMARY KEY,
  customer_id bigint NOT NULL REFERENCES customers(fid),
  paid_on text NOT NULL, amount_fen bigint NOT NULL CHECK (amount_fen > 0),
  invoice_id bigint REFERENCES invoices(fid), notes text NOT NULL DEFAULT '');
CREATE TABLE payment_allocations (
  fid bigserial PRIMARY KEY,
  payment_id bigint NOT NULL REFERENCES payments(fid),
  invoice_id bigint NOT NULL REFERENCES invoices(fid),
  amount_fen bigint NOT NULL CHECK (amount_fen > 0),
  UNIQUE (payment_id, invoice_id));
CREATE INDEX payment_allocations_invoice ON payment_allocations(invoice_id);
-- The layers QGIS shows, one geometry type each.
CREATE VIEW fields AS SELECT fid, label, file, job_date, customer_id, village, work, status, wgs84_area_m2,
  handheld_area_m2, geom::geometry(Polygon, 4326) AS geom FROM jobs WHERE shape = 'field';
CREATE VIEW lines AS SELECT fid, label, file, job_date, customer_id, village, work, status, wgs84_length_m,
  work_width_m, geom::geometry(MultiLineString, 4326) AS geom FROM jobs WHERE shape = 'line';
-- An issued bill and its lines stay as issued: only issued -> void may change.
CREATE FUNCTION dorvane_invoice_guard() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP = 'DELETE' THEN RAISE EXCEPTION 'a bill is never deleted'; END IF;
  IF NOT (OLD.status = 'issued' AND NEW.status = 'void' AND NEW.number = OLD.number AND NEW.year = OLD.year
          AND NEW.seq = OLD.seq AND NEW.customer_id = OLD.customer_id AND NEW.issued = OLD.issued
          AND NEW.basis = OLD.basis AND NEW.total_fen = OLD.total_fen) THEN
    RAISE EXCEPTION 'an issued bill cannot be changed, only voided';
  END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER invoices_stay_issued BEFORE UPDATE OR DELETE ON invoices
  FOR EACH ROW EXECUTE FUNCTION dorvane_invoice_guard();
CREATE FUNCTION dorvane_lines_guard() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN RAISE EXCEPTION 'the lines of an issued bill cannot be changed or deleted'; END $$;
CREATE TRIGGER invoice_lines_stay BEFORE UPDATE OR DELETE ON invoice_lines
  FOR EACH ROW EXECUTE FUNCTION dorvane_lines_guard();
-- A bill is never paid more than its total, whoever pays at once.
CREATE FUNCTION dorvane_allocation_guard() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF (SELECT SUM(amount_fen) FROM payment_allocations WHERE invoice_id = NEW.invoice_id)
     > (SELECT total_fen FROM invoices WHERE fid = NEW.invoice_id) THEN
    RAISE EXCEPTION 'a bill cannot be paid more than its total';
  END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER payment_allocations_within AFTER INSERT ON payment_allocations
  FOR EACH ROW EXECUTE FUNCTION dorvane_allocation_guard();
INSERT INTO dorvane_book (name, value) VALUES ('schema_version', '1'), ('area_basis', 'wgs84');
)SQL";

bool Retryable(const std::string& state) {
    return state == sqlstate::kSerializationFailure || state == sqlstate::kDeadlock;
}

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

bool IsPgLocation(const std::string& location) {
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::string PgLocationForDisplay(const std::string& location) {
    // "scheme://user:secret@host" -> "scheme://user@host", and any
    // "password=..." parameter dropped.
    static const std::regex userinfo(R"(^(postgres(?:ql)?://[^:@/?]*):[^@/?]*@)");
    static const std::regex param(R"(([?&])password=[^&]*&?)");
    std::string s = std::regex_replace(location, userinfo, "$1@");
    s = std::regex_replace(s, param, "$1");
    if (!s.empty() && (s.back() == '&' || s.back() == '?')) s.pop_back();
    return s;
}

BookStatus PgStore::Connect() {
    conn_.reset();
    lost_ = false;
    // The URI plus libpq's own means (PGPASSFILE, PGSERVICE, PGSSLMODE ...);
    // keywords given after the URI add to it without touching its password.
    const std::string timeout = std::to_string(options_.connectTimeoutS);
    const char* keys[] = {"dbname", "connect_timeout", "application_name", nullptr};
    const char* values[] = {uri_.c_str(), timeout.c_str(), "dorvane", nullptr};
    conn_.reset(PQconnectdbParams(keys, values, 1));
    if (!conn_) return {BookError::kIo, "The office book " + Location() + " cannot be opened: out of memory"};
    if (PQstatus(conn_.get()) != CONNECTION_OK) {
        const std::string cause = Trimmed(PQerrorMessage(conn_.get()));
        conn_.reset();
        std::string why = cause;
        if (cause.find("password authentication failed") != std::string::npos)
            why = "the server refused the user name or password (" + cause + ")";
        else if (cause.find("no password supplied") != std::string::npos)
            why = "the server asks for a password and none was given (put it in ~/.pgpass, PGPASSFILE or a "
                  "PGSERVICE entry)";
        else if (cause.find("does not exist") != std::string::npos)
            why = "the database or role does not exist (" + cause + ")";
        else if (cause.find("permission denied") != std::string::npos)
            why = "this role may not connect to the database (" + cause + ")";
        return {BookError::kCannotOpen, "The office book " + Location() + " cannot be opened: " + why};
    }
    // The server's notices ("there is no transaction in progress" after a
    // commit it refused) are no news to the user: every failure comes back
    // as a status.
    PQsetNoticeProcessor(conn_.get(), [](void*, const char*) {}, nullptr);
    // Nothing waits without bound: a statement, a lock, and a transaction
    // left open by a dead program all end on the server's side too.
    const std::string limits = "SET statement_timeout = " + std::to_string(options_.statementTimeoutMs) +
                               "; SET lock_timeout = " + std::to_string(options_.lockTimeoutMs) +
                               "; SET idle_in_transaction_session_timeout = " +
                               std::to_string(options_.statementTimeoutMs * 6) +
                               "; SET extra_float_digits = 3; SET client_encoding = 'UTF8'; SET TimeZone = 'UTC'";
    PgResult r(PQexec(conn_.get(), limits.c_str()));
    if (!r.Ok()) {
        conn_.reset();
        return {BookError::kIo, "The office book " + Location() + " cannot be opened: " + r.Message()};
    }
    return {};
}

BookStatus PgStore::Run(const std::string& sql, const PgParams& params, PgResult& out, const std::string& what) {
    lastState_.clear();
    if (!conn_ || lost_) {
        if (auto st = Connect(); !st.ok()) return st;
    }
    out = PgExec(conn_.get(), sql, params);
    if (out.Ok()) return {};
    lastState_ = out.State();
    std::string cause = out.Message();
    cause = cause.substr(0, cause.find('\n'));
    // An error without a SQLSTATE is libpq's own: the server never answered
    // (it closed the connection, or the network did).
    if (PQstatus(conn_.get()) != CONNECTION_OK || lastState_.empty() || lastState_.rfind("08", 0) == 0 || lastState_ == "57P01" ||
        lastState_ == "57P02" || lastState_ == "57P03") {
        // The server went away (stopped, restarted, network). The server
        // rolls back what it had not committed; the next call connects again.
        lost_ = true;
        const bool committing = what == "saving the change";
        return {BookError::kIo, "The office book " + Location() + ": the connection to the server was lost while " +
                                    what + " (" + cause + "); " +
                                    (committing ? "the change may or may not have been saved; list the book to see"
                                                : "nothing was changed") +
                                    ". The next operation connects again."};
    }
    BookStatus st;
    st.message = "The office book " + Location() + ": " + what + " failed: " + cause;
    if (Retryable(lastState_)) {
        st.error = BookError::kBusy;
        st.message = "The office book " + Location() + " is busy: other programs kept changing the same records (" +
                     what + "); nothing was changed";
    } else if (lastState_ == sqlstate::kQueryCanceled || lastState_ == sqlstate::kLockNotAvailable) {
        st.error = BookError::kBusy;
        st.message = "The office book " + Location() + " is busy: " + what + " waited more than " +
                     std::to_string(options_.statementTimeoutMs / 1000) + " s (" + cause + "); nothing was changed";
    } else if (lastState_ == sqlstate::kInsufficientPrivilege) {
        st.error = BookError::kReadOnly;
        st.message = "The office book " + Location() + ": this role has no right to do this (" + what + ": " + cause +
                     "); ask the office to grant it";
    } else if (lastState_ == sqlstate::kUniqueViolation) {
        st.error = BookError::kDuplicate;
    } else if (lastState_ == sqlstate::kRaiseException || lastState_.rfind("23", 0) == 0) {
        st.error = BookError::kInvalid;
    } else if (lastState_ == sqlstate::kDiskFull) {
        st.error = BookError::kDiskFull;
        st.message = "The office book " + Location() + ": the server's disk is full (" + what + "); nothing was changed";
    } else if (lastState_.rfind("XX", 0) == 0) {
        st.error = BookError::kDamaged;
    } else {
        st.error = BookError::kIo;
    }
    return st;
}

BookStatus PgStore::Transaction(const std::string& what, const std::function<BookStatus()>& body, bool readOnly) {
    std::minstd_rand jitter(static_cast<unsigned>(::getpid()) ^
                            static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    int pauseMs = kFirstRetryPauseMs;
    BookStatus st;
    for (int attempt = 0; attempt < options_.maxAttempts; ++attempt) {
        st = Run(readOnly ? "BEGIN ISOLATION LEVEL SERIALIZABLE READ ONLY"
                          : "BEGIN ISOLATION LEVEL SERIALIZABLE",
                 {}, "starting " + what);
        if (!st.ok()) return st;
        st = body();
        std::string state = lastState_;
        if (st.ok()) {
            st = Run("COMMIT", {}, "saving the change");
            state = lastState_;
            if (st.ok()) return st;
        }
        if (lost_) return st;
        // A failed body: nothing of it stays.
        const std::string keep = state;
        PgResult rollback(PQexec(conn_.get(), "ROLLBACK"));
        if (!Retryable(keep)) return st;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs / 2 + static_cast<int>(jitter() % (pauseMs + 1))));
        pauseMs = std::min(pauseMs * 2, kMaxRetryPauseMs);
    }
    return st;
}

BookStatus PgStore::MoneyTransaction(const std::string& what, const std::function<BookStatus()>& body) {
    // A session lock, taken before the transaction starts so that its
    // snapshot is taken after the previous holder committed. The server
    // drops it with the session if the connection is lost.
    if (auto st = Run(std::string("SELECT pg_advisory_lock(") + kMoneyLockKey + ")", {}, "waiting for the bills");
        !st.ok())
        return st;
    const BookStatus st = Transaction(what, body);
    if (!lost_) PgResult unlocked(PQexec(conn_.get(), (std::string("SELECT pg_advisory_unlock(") + kMoneyLockKey + ")").c_str()));
    return st;
}

BookStatus PgStore::Prepare() {
    PgResult r;
    if (auto st = Run("SELECT to_regclass('dorvane_book') IS NOT NULL", {}, r, "reading the book"); !st.ok()) return st;
    const bool exists = r.Text(0, 0) == "t";
    if (!exists) {
        // PostGIS first: its types are in the book's tables. Installing it
        // takes a role with CREATE on the database (the office's owner).
        if (auto st = Run("SELECT extversion FROM pg_extension WHERE extname = 'postgis'", {}, r, "looking for PostGIS");
            !st.ok())
            return st;
        if (r.Rows() == 0) {
            const BookStatus st = Run("CREATE EXTENSION IF NOT EXISTS postgis", {}, "installing PostGIS");
            if (!st.ok()) {
                const bool missing = lastState_ == sqlstate::kUndefinedFile || lastState_ == "0A000";
                return {BookError::kCannotOpen,
                        "The office book " + Location() + " cannot be created: PostGIS is " +
                            (missing ? "not installed on the server" : "not enabled in this database") +
                            "; the database's owner runs CREATE EXTENSION postgis once (" + st.message + ")"};
            }
        }
    }
    if (auto st = Run("SELECT postgis_lib_version()", {}, r, "looking for PostGIS"); !st.ok()) {
        return {BookError::kCannotOpen, "The office book " + Location() +
                                            " cannot be opened: PostGIS is not enabled in this database; the "
                                            "database's owner runs CREATE EXTENSION postgis once"};
    }
    const std::string postgis = r.Text(0, 0);
    if (std::atoi(postgis.c_str()) < kMinPostgisMajor)
        return {BookError::kCannotOpen, "The office book " + Location() + " cannot be opened: the server's PostGIS " +
                                            postgis + " is older than " + std::to_string(kMinPostgisMajor) +
                                            ".0, the oldest this Dorvane works with"};
    if (!exists) {
        BookStatus created = Transaction("creating the book", [&]() -> BookStatus {
            // Two programs opening a new book at once: one creates, the
            // other waits here and finds the tables made.
            if (auto st = Run(std::string("SELECT pg_advisory_xact_lock(") + kSchemaLockKey + ")", {}, "creating the book");
                !st.ok())
                return st;
            PgResult again;
            if (auto st = Run("SELECT to_regclass('dorvane_book') IS NOT NULL", {}, again, "creating the book"); !st.ok())
                return st;
            if (again.Text(0, 0) == "t") return {};
            return Run(kCreateV1, {}, "creating the book's tables");
        });
        if (!created.ok()) {
            if (created.error == BookError::kReadOnly)
                created.message = "The office book " + Location() +
                                  " has no tables yet and this role may not create them; the office's owner opens it "
                                  "once first (" + created.message + ")";
            return created;
        }
    }
    if (auto st = Run(std::string("SELECT value FROM ") + kMetaTable + " WHERE name = $1", PgParams().Add(kVersionKey),
                      r, "reading the schema version");
        !st.ok())
        return st;
    if (r.Rows() != 1)
        return {BookError::kNotABook, "The office book " + Location() + " has a dorvane_book table without a version"};
    const int version = std::atoi(r.Text(0, 0).c_str());
    if (version < 1) return {BookError::kDamaged, "The office book " + Location() + ": schema version '" + r.Text(0, 0) + "'"};
    if (version > kPgSchemaVersion)
        return {BookError::kNewerBook, "The office book " + Location() + " was written by a newer Dorvane (book version " +
                                           std::to_string(version) + ", this one knows up to " +
                                           std::to_string(kPgSchemaVersion) + "); it was not changed"};
    // Older books are upgraded here, one transaction from `version` to
    // kPgSchemaVersion, as the GeoPackage book is; version 1 is the first.
    return {};
}

BookStatus PgStore::Backup(const std::filesystem::path& to) {
    return {BookError::kInvalid, "The office book " + Location() + " is backed up on the server (pg_dump), not to " +
                                     to.string()};
}

BookStatus PgStore::CheckIntegrity(std::string& report) {
    report.clear();
    // The book's own rules, checked over the whole database in one snapshot.
    static const std::pair<const char*, const char*> kChecks[] = {
        {"bills whose total is not the sum of their lines",
         "SELECT i.number FROM invoices i WHERE i.total_fen <> "
         "(SELECT COALESCE(SUM(amount_fen), 0) FROM invoice_lines l WHERE l.invoice_id = i.fid)"},
        {"bills paid more than their total",
         "SELECT i.number FROM invoices i WHERE i.total_fen < "
         "(SELECT COALESCE(SUM(amount_fen), 0) FROM payment_allocations a WHERE a.invoice_id = i.fid)"},
        {"payments whose parts do not add up",
         "SELECT p.fid::text FROM payments p WHERE p.amount_fen <> "
         "(SELECT COALESCE(SUM(amount_fen), 0) FROM payment_allocations a WHERE a.payment_id = p.fid)"},
        {"jobs on a void bill", "SELECT j.fid::text FROM jobs j JOIN invoices i ON i.fid = j.bill_id WHERE i.status = 'void'"},
        {"jobs on two live bills",
         "SELECT l.job_id::text FROM invoice_lines l JOIN invoices i ON i.fid = l.invoice_id "
         "WHERE i.status = 'issued' GROUP BY l.job_id HAVING COUNT(*) > 1"},
        {"gaps in the bill numbers",
         "SELECT year::text FROM invoices GROUP BY year HAVING MAX(seq) <> COUNT(*)"},
    };
    BookStatus st = Transaction("checking the book", [&]() -> BookStatus {
        report.clear();
        for (const auto& [name, sql] : kChecks) {
            PgResult r;
            if (auto s = Run(sql, {}, r, "checking the book"); !s.ok()) return s;
            if (r.Rows() == 0) continue;
            std::string which;
            for (int i = 0; i < r.Rows() && i < 10; ++i) which += (i ? ", " : "") + r.Text(i, 0);
            report += (report.empty() ? "" : "\n") + std::string(name) + ": " + which;
        }
        return {};
    }, true);
    if (st.ok() && report.empty()) report = "ok";
    return st;
}

BookStatus OpenPgBook(const std::string& uri, const PgOptions& options, std::unique_ptr<BookStore>& out) {
    auto store = std::make_unique<PgStore>(uri, options);
    if (auto st = store->Connect(); !st.ok()) return st;
    if (auto st = store->Prepare(); !st.ok()) return st;
    out = std::move(store);
    return {};
}

}  // namespace dorvane::book
