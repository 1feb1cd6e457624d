// options.cc: the command line: the obsolete one-argument count and the
// options, read into the run settings, and the help text.
#include "options.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

#include "argmatch.h"
#include "c-strtod.h"
#include "error.h"
#include "gettext.h"
#include "last-component.h"
#include "output.h"
#include "posixver.h"
#include "progname.h"
#include "quotearg.h"
#include "run_record.h"
#include "system.h"
#include "version-etc.h"
#include "xalloc-die.h"
#include "xstrtod.h"
#include "xstrtol.h"

namespace {

constexpr char const Version[] = VERSION;
constexpr char const PACKAGE_NAME[] = "wexkit";
constexpr char const PACKAGE_URL[] = "https://wexkit.org/rendle";

constexpr unsigned long PID_T_MAX = 2147483647;

char const *const follow_mode_string[] = {"descriptor", "name", nullptr};
Follow_mode const follow_mode_map[] = {Follow_mode::descriptor,
                                       Follow_mode::name};

// Codes of the long options without a short one, above every character.
enum {
  RETRY_OPTION = 128,
  MAX_UNCHANGED_STATS_OPTION,
  PID_OPTION,
  PRESUME_INPUT_PIPE_OPTION,
  LONG_FOLLOW_OPTION,
  DISABLE_INOTIFY_OPTION
};

// Below every character, so that no short option can collide.
enum { GETOPT_HELP_CHAR = -128 - 2, GETOPT_VERSION_CHAR = -128 - 3 };

struct option const long_options[] = {
  {"bytes", required_argument, nullptr, 'c'},
  {"follow", optional_argument, nullptr, LONG_FOLLOW_OPTION},
  {"lines", required_argument, nullptr, 'n'},
  {"max-unchanged-stats", required_argument, nullptr,
   MAX_UNCHANGED_STATS_OPTION},
  {"-disable-inotify", no_argument, nullptr, DISABLE_INOTIFY_OPTION},
  {"pid", required_argument, nullptr, PID_OPTION},
  {"-presume-input-pipe", no_argument, nullptr, PRESUME_INPUT_PIPE_OPTION},
  {"quiet", no_argument, nullptr, 'q'},
  {"retry", no_argument, nullptr, RETRY_OPTION},
  {"silent", no_argument, nullptr, 'q'},
  {"sleep-interval", required_argument, nullptr, 's'},
  {"verbose", no_argument, nullptr, 'v'},
  {"help", no_argument, nullptr, GETOPT_HELP_CHAR},
  {"version", no_argument, nullptr, GETOPT_VERSION_CHAR},
  {nullptr, 0, nullptr, 0}};

// The line that points to --help, on standard error.
void emit_try_help()
{
  fprintf(stderr, _("Try '%s --help' for more information.\n"), program_name);
}

// A text built in memory, then written to standard output as any output
// is: the help and version texts.
struct Text_out {
  char *text = nullptr;
  size_t size = 0;
  FILE *stream = open_memstream(&text, &size);

  void write(Run &run)
  {
    if (stream == nullptr)
      xalloc_die();
    bool const ok = fclose(stream) == 0;
    stream = nullptr;
    if (!ok)
      xalloc_die();
    xwrite_stdout(run, text, size);
    free(text);
  }
};

// The note of the help text on the arguments of long options.
void emit_mandatory_arg_note(FILE *out)
{
  fputs(_("\nMandatory arguments to long options are mandatory for short "
          "options too.\n"),
        out);
}

// The end of the help text: where the documentation is, and whom to tell
// of a faulty translation.
void emit_ancillary_info(FILE *out)
{
  char const *base = last_component(program_name);
  fprintf(out, _("\n%s online help: <%s>\n"), PACKAGE_NAME, PACKAGE_URL);
  // English needs no translation to report on.
  char const *lc_messages = setlocale(LC_MESSAGES, nullptr);
  if (lc_messages && strncmp(lc_messages, "en_", 3) != 0)
    fprintf(out,
            _("Report %s translation bugs to "
              "<https://wexkit.org/translations/>\n"),
            base);
  fprintf(out,
          _("For complete documentation, run: info wexkit '%s invocation'\n"),
          base);
}

// Ends the run with STATUS: after the help text on standard output for 0,
// else after the line that points to it on standard error.
[[noreturn]] void usage(Run &run, int status)
{
  if (status != 0) {
    emit_try_help();
  } else {
    Text_out text;
    FILE *const out = text.stream;
    fprintf(out, _("Usage: %s [OPTION]... [FILE]...\n"), program_name);
    fprintf(out,
            _("Print the last %d lines of each FILE to standard output.\n"
              "With more than one FILE, precede each with a header giving the "
              "file name.\n"
              "With no FILE, or when FILE is -, read standard input.\n"),
            static_cast<int>(DEFAULT_N_LINES));
    emit_mandatory_arg_note(out);
    fputs(_("  -c, --bytes=K            output the last K bytes; or use -c +K "
            "to output\n"
            "                             bytes starting with the Kth of each "
            "file\n"),
          out);
    fputs(_("  -f, --follow[={name|descriptor}]\n"
            "                           output appended data as the file "
            "grows;\n"
            "                             an absent option argument means "
            "'descriptor'\n"
            "  -F                       same as --follow=name --retry\n"),
          out);
    fprintf(
      out,
      _("  -n, --lines=K            output the last K lines, instead of "
        "the last %d;\n"
        "                             or use -n +K to output starting "
        "with the Kth\n"
        "      --max-unchanged-stats=N\n"
        "                           with --follow=name, reopen a FILE "
        "which has not\n"
        "                             changed size after N (default %d) "
        "iterations\n"
        "                             to see if it has been unlinked or "
        "renamed\n"
        "                             (this is the usual case of rotated "
        "log files);\n"
        "                             with inotify, this option is rarely "
        "useful\n"),
      static_cast<int>(DEFAULT_N_LINES),
      static_cast<int>(DEFAULT_MAX_N_UNCHANGED_STATS_BETWEEN_OPENS));
    fputs(_("      --pid=PID            with -f, terminate after process ID, "
            "PID dies\n"
            "  -q, --quiet, --silent    never output headers giving file "
            "names\n"
            "      --retry              keep trying to open a file if it is "
            "inaccessible\n"),
          out);
    // The default interval stands in the translated text itself.
    static_assert(DEFAULT_SLEEP_INTERVAL == 1.0);
    fputs(_("  -s, --sleep-interval=N   with -f, sleep for approximately N "
            "seconds\n"
            "                             (default 1.0) between iterations;\n"
            "                             with inotify and --pid=P, check "
            "process P at\n"
            "                             least once every N seconds\n"
            "  -v, --verbose            always output headers giving file "
            "names\n"),
          out);
    fputs(_("      --help     display this help and exit\n"), out);
    fputs(_("      --version  output version information and exit\n"), out);
    fputs(_("\nIf the first character of K (the number of bytes or lines) is "
            "a '+',\n"
            "print beginning with the Kth item from the start of each file, "
            "otherwise,\n"
            "print the last K items in the file.  K may have a multiplier "
            "suffix:\n"
            "b 512, kB 1000, K 1024, MB 1000*1000, M 1024*1024,\n"
            "GB 1000*1000*1000, G 1024*1024*1024, and so on for T, P, E, Z, "
            "Y.\n\n"),
          out);
    fputs(_("With --follow (-f), rendle defaults to following the file "
            "descriptor, which\n"
            "means that even if a rendle'ed file is renamed, rendle will "
            "continue to track\n"
            "its end.  This default behavior is not desirable when you really "
            "want to\n"
            "track the actual name of the file, not the file descriptor "
            "(e.g., log\n"
            "rotation).  Use --follow=name in that case.  That causes rendle "
            "to track the\n"
            "named file in a way that accommodates renaming, removal and "
            "creation.\n"),
          out);
    emit_ancillary_info(out);
    text.write(run);
  }
  exit(status);
}

// What a --follow word that matches none ends in: the try-help line and
// status 1.
[[noreturn]] void argmatch_die()
{
  emit_try_help();
  exit(EXIT_FAILURE);
}

// The count of -c and -n (C): a leading "+" counts from the start.
void parse_count(int c, char const *arg, Run_settings *s)
{
  s->count_lines = c == 'n';
  if (*arg == '+')
    s->from_start = true;
  else if (*arg == '-')
    ++arg;
  if (xstrtoumax(arg, nullptr, 10, &s->count, "bkKmMGTPEZY0") != LONGINT_OK)
    error(EXIT_FAILURE, 0, "%s: %s", arg,
          c == 'n' ? _("invalid number of lines")
                   : _("invalid number of bytes"));
}

// The mode of -f and --follow[=ARG]; no argument means the descriptor.
Follow_mode parse_follow_mode(char const *arg)
{
  if (!arg)
    return Follow_mode::descriptor;
  return follow_mode_map[xargmatch("--follow", arg, follow_mode_string,
                                   follow_mode_map, sizeof *follow_mode_map,
                                   argmatch_die)];
}

// The argument of --max-unchanged-stats.
uintmax_t parse_max_unchanged_stats(char const *arg)
{
  uintmax_t n;
  if (xstrtoumax(arg, nullptr, 10, &n, "") != LONGINT_OK)
    error(EXIT_FAILURE, 0,
          _("%s: invalid maximum number of unchanged stats between opens"),
          arg);
  return n;
}

// The argument of --pid.
pid_t parse_pid(char const *arg)
{
  unsigned long v;
  if (xstrtoul(arg, nullptr, 10, &v, "") != LONGINT_OK || v > PID_T_MAX)
    error(EXIT_FAILURE, 0, _("%s: invalid PID"), arg);
  return static_cast<pid_t>(v);
}

// The argument of -s, in seconds.
double parse_sleep_interval(char const *arg)
{
  double s;
  if (!(xstrtod(arg, nullptr, &s, c_strtod) && 0 <= s))
    error(EXIT_FAILURE, 0, _("%s: invalid number of seconds"), arg);
  return s;
}

// The version text on standard output, and the end of the run.
[[noreturn]] void print_version(Run &run)
{
  Text_out text;
  if (text.stream != nullptr)
    version_etc(text.stream, "rendle", PACKAGE_NAME, Version,
                "the run-control team", "the command-line team",
                "the extraction team", "the follow-mode team",
                static_cast<char const *>(nullptr));
  text.write(run);
  exit(EXIT_SUCCESS);
}

// Warns of --retry and --pid where they do nothing, and drops what cannot
// take effect.
void check_follow_settings(Run &run, Run_settings *s)
{
  if (s->reopen_inaccessible_files) {
    if (!s->forever) {
      s->reopen_inaccessible_files = false;
      error(0, 0, "%s",
            _("warning: --retry ignored; --retry is useful only when "
              "following"));
    } else if (s->follow_mode == Follow_mode::descriptor) {
      error(0, 0, "%s",
            _("warning: --retry only effective for the initial open"));
    }
  }

  if (s->pid && !s->forever) {
    error(0, 0, "%s",
          _("warning: PID ignored; --pid=PID is useful only when following"));
  } else if (s->pid && run.os->kill(s->pid, 0) != 0 && errno == ENOSYS) {
    error(0, 0, "%s", _("warning: --pid=PID is not supported on this system"));
    s->pid = 0;
  }
}

}  // namespace

std::optional<Obsolete_count> parse_obsolete_option(int argc,
                                                    char *const *argv)
{
  // One count argument and at most one file operand; no option may follow.
  if (!(argc == 2 || (argc == 3 && !(argv[2][0] == '-' && argv[2][1]))
        || ((argc == 3 || argc == 4) && strcmp(argv[2], "--") == 0)))
    return std::nullopt;

  bool const obsolete_usage = posix2_version() < 200112;
  char const *p = argv[1];
  Obsolete_count found = {DEFAULT_N_LINES, false, true, false};
  switch (*p++) {
  case '+':
    // Newer POSIX takes it as a file name.
    if (!obsolete_usage)
      return std::nullopt;
    found.from_start = true;
    break;
  case '-':
    // Standard input, and the -c option, under newer POSIX.
    if (!obsolete_usage && !p[p[0] == 'c'])
      return std::nullopt;
    break;
  default: return std::nullopt;
  }

  char const *n_string = p;
  while ('0' <= *p && *p <= '9')
    p++;
  char const *n_string_end = p;

  switch (*p) {
  case 'b': found.count *= 512; [[fallthrough]];
  case 'c': found.count_lines = false; [[fallthrough]];
  case 'l': p++; break;
  }

  if (*p == 'f') {
    found.forever = true;
    p++;
  }
  if (*p)
    return std::nullopt;

  if (n_string != n_string_end) {
    // The unit letter ends the number; only "b" scales it.
    int e = xstrtoumax(n_string, nullptr, 10, &found.count, "b");
    if ((e & ~LONGINT_INVALID_SUFFIX_CHAR) != LONGINT_OK)
      error(EXIT_FAILURE, 0, _("number in %s is too large"), quote(argv[1]));
  }
  return found;
}

header_mode parse_options(Run &run, int argc, char **argv, Run_settings *s)
{
  header_mode headers = header_mode::multiple_files;
  int c;
  while ((c = getopt_long(argc, argv, "c:n:fFqs:v0123456789", long_options,
                          nullptr))
         != -1) {
    switch (c) {
    case 'F':
      s->forever = true;
      s->follow_mode = Follow_mode::name;
      s->reopen_inaccessible_files = true;
      break;

    case 'c':
    case 'n': parse_count(c, optarg, s); break;

    case 'f':
    case LONG_FOLLOW_OPTION:
      s->forever = true;
      s->follow_mode = parse_follow_mode(optarg);
      break;

    case RETRY_OPTION: s->reopen_inaccessible_files = true; break;

    case MAX_UNCHANGED_STATS_OPTION:
      s->max_n_unchanged_stats_between_opens =
        parse_max_unchanged_stats(optarg);
      break;

    case DISABLE_INOTIFY_OPTION:
      // Polling is the only way this program follows.
      break;

    case PID_OPTION: s->pid = parse_pid(optarg); break;

    case PRESUME_INPUT_PIPE_OPTION: s->presume_input_pipe = true; break;

    case 'q': headers = header_mode::never; break;

    case 's': s->sleep_interval = parse_sleep_interval(optarg); break;

    case 'v': headers = header_mode::always; break;

    case GETOPT_HELP_CHAR: usage(run, EXIT_SUCCESS);

    case GETOPT_VERSION_CHAR: print_version(run);

    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      error(EXIT_FAILURE, 0, _("option used in invalid context -- %c"), c);
      break;

    default: usage(run, EXIT_FAILURE);
    }
  }

  check_follow_settings(run, s);
  return headers;
}
