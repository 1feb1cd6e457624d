#include "localcharset.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include "open-safer.h"

namespace {

// The longest alias or canonical name the table keeps.
constexpr size_t max_word = 50;

char const empty_table[] = "";

char const *charset_aliases;

// What separates the words of a pair.
bool is_space(int c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f'
         || c == '\r';
}

// What may stand before a comment: only these, so that after a carriage
// return a "#" is a word like any other.
bool is_blank(int c)
{
  return c == ' ' || c == '\t' || c == '\n';
}

// Skips the characters IS of FP, starting with C; returns the first other
// character or EOF.
int skip(FILE *fp, int c, bool (*is)(int))
{
  while (is(c))
    c = getc(fp);
  return c;
}

// Reads a word that starts with C into WORD.  False when it is longer than
// max_word bytes or holds a NUL, which would break the table's layout.
bool read_word(FILE *fp, int c, char (&word)[max_word + 1])
{
  size_t n = 0;
  for (; c != EOF && !is_space(c); c = getc(fp)) {
    if (c == '\0' || n == max_word)
      return false;
    word[n++] = static_cast<char>(c);
  }
  word[n] = '\0';
  if (c != EOF)
    ungetc(c, fp);
  return true;
}

// Appends the pairs of FP to a fresh table.  The empty table when reading
// fails or memory runs out: a partial table is only kept for a malformed
// pair, where the file itself says no more.
char const *parse_aliases(FILE *fp)
{
  char *table = nullptr;
  size_t used = 0;
  for (;;) {
    int c = skip(fp, getc(fp), is_blank);
    if (c == EOF)
      break;
    if (c == '#') {
      while (c != EOF && c != '\n')
        c = getc(fp);
      continue;
    }
    char alias[max_word + 1];
    char canonical[max_word + 1];
    // Only a "#" at the start of an item, past blanks alone, starts a
    // comment; each word is then found past any white space.
    c = skip(fp, c, is_space);
    if (c == EOF || !read_word(fp, c, alias))
      break;
    c = skip(fp, getc(fp), is_space);
    if (c == EOF || !read_word(fp, c, canonical))
      break;
    size_t alias_len = strlen(alias) + 1;
    size_t canonical_len = strlen(canonical) + 1;
    // Room for the pair and the empty alias that ends the table.
    char *grown = static_cast<char *>(
      realloc(table, used + alias_len + canonical_len + 1));
    if (grown == nullptr) {
      free(table);
      return empty_table;
    }
    table = grown;
    memcpy(table + used, alias, alias_len);
    used += alias_len;
    memcpy(table + used, canonical, canonical_len);
    used += canonical_len;
    table[used] = '\0';
  }
  if (ferror(fp) || table == nullptr) {
    free(table);
    return empty_table;
  }
  return table;
}

}  // namespace

char const *read_charset_aliases(char const *dir)
{
  if (dir == nullptr || *dir == '\0')
    dir = default_charset_alias_dir;
  static char const base[] = "charset.alias";
  size_t dir_len = strlen(dir);
  bool add_slash = dir[dir_len - 1] != '/';
  char *path = static_cast<char *>(malloc(dir_len + add_slash + sizeof base));
  if (path == nullptr)
    return empty_table;
  memcpy(path, dir, dir_len);
  if (add_slash)
    path[dir_len] = '/';
  memcpy(path + dir_len + add_slash, base, sizeof base);

  // Not through a symbolic link, and without waiting for a writer should
  // the name be a FIFO: only a regular file is read.
  int fd = open_safer(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  free(path);
  if (fd < 0)
    return empty_table;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return empty_table;
  }
  FILE *fp = fdopen(fd, "r");
  if (fp == nullptr) {
    close(fd);
    return empty_table;
  }
  char const *table = parse_aliases(fp);
  fclose(fp);
  return table;
}

char const *get_charset_aliases()
{
  if (charset_aliases == nullptr)
    charset_aliases = read_charset_aliases(getenv("CHARSETALIASDIR"));
  return charset_aliases;
}

char const *resolve_charset_alias(char const *table, char const *name)
{
  for (char const *p = table; *p != '\0';) {
    char const *canonical = p + strlen(p) + 1;
    if (strcmp(p, name) == 0 || strcmp(p, "*") == 0)
      return canonical;
    p = canonical + strlen(canonical) + 1;
  }
  return name;
}

char const *locale_charset()
{
  char const *codeset = nl_langinfo(CODESET);
  if (codeset == nullptr)
    codeset = "";
  codeset = resolve_charset_alias(get_charset_aliases(), codeset);
  return *codeset == '\0' ? "ASCII" : codeset;
}
