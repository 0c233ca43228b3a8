# The version is set once, by project() in CMakeLists.txt; the manual page, the changelog
# and the names of the shipped files in the README and in docs/*.md must state that same
# version.
#   cmake -DVERSION=1.2.3 -DSOURCE_DIR=path -P cmake/CheckVersion.cmake
set(failures "")
string(REPLACE "." "\\." VERSION_PATTERN ${VERSION})

file(STRINGS ${SOURCE_DIR}/docs/receiver-cli.1 title REGEX "^\\.TH ")
if(NOT title MATCHES "\"receiver-cli ${VERSION_PATTERN}\"")
  string(APPEND failures "the manual page's title line says: ${title}\n")
endif()

file(STRINGS ${SOURCE_DIR}/packaging/changelog entry LIMIT_COUNT 1)
if(NOT entry MATCHES "^receiver-cli \\(${VERSION_PATTERN}\\) ")
  string(APPEND failures "the changelog's newest entry is: ${entry}\n")
endif()

file(GLOB notes RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/docs/*.md)
foreach(text README.md ${notes})
  file(READ ${SOURCE_DIR}/${text} words)
  string(REGEX MATCHALL "receiver-cli[-_][0-9][0-9.]*[0-9]" shipped "${words}")
  foreach(name IN LISTS shipped)
    if(NOT name MATCHES "[-_]${VERSION_PATTERN}$")
      string(APPEND failures "${text} names ${name}\n")
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "The version is ${VERSION}, but\n${failures}")
endif()
