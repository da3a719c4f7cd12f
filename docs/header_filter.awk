# Doxygen input filter for the public headers. They document every
# declaration with a plain C comment, so they stay plain C; this turns those
# comments into the ones Doxygen reads, line for line, so that a warning
# points at the header's own line:
#  - the opening comment of the file documents the file;
#  - a comment that starts a line documents what follows it;
#  - a comment after code documents that code (fields, enumerators, macros);
#  - a section banner (a line of "=", a title, its text, a line of "=")
#    names the group of declarations up to the next banner, and its text
#    becomes the group's description instead of the next declaration's.
NR == 1 && $0 == "/*" { print "/** \\file"; next }

/^\/\* =+$/ {
  in_banner = 1
  titled = 0
  print (in_group ? "/** @} */ " : "") "/**"
  in_group = 1
  next
}
in_banner && /^ \* =+ \*\/$/ { in_banner = 0; print " */ /** @{ */"; next }
in_banner && !titled && /^ \* [^ ]/ { titled = 1; sub(/^ \* /, " * \\name "); print; next }
in_banner { print; next }

# Includes and conditionals keep their comments; a #define documents its macro.
/^#/ && !/^# *define / { print; next }
/^ *\/\* / { sub(/\/\* /, "/** "); print; next }
/[^ ] *\/\* / { sub(/\/\* /, "/**< "); print; next }
{ print }

END { if (in_group) print "/** @} */" }
