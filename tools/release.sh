#!/usr/bin/env bash
# Releases, as NEWS.md names them:
#   tools/release.sh files    writes the packaging files that repeat NEWS.md
#                             and LICENSE anew: debian/changelog,
#                             debian/copyright, and the Version and %changelog
#                             of the RPM recipe (a test holds them to it)
#   tools/release.sh tag      tags HEAD as the version that NEWS.md heads
#                             with: the annotated tag vVERSION, once NEWS.md
#                             dates that version, those files agree with it,
#                             and nothing is left uncommitted
#   tools/release.sh tarball [REVISION [FOLDER]]
#                             the release tarball of REVISION (the tag of
#                             NEWS.md's newest version unless given) in FOLDER
#                             (the current folder unless given), named
#                             tolmar-VERSION.tar.gz for the version that NEWS.md
#                             heads with there, and prints its path: git archive
#                             dates every file at the commit, gzip -n leaves
#                             out names and times, so every run makes the same
#                             bytes (mode 0644, whatever the umask)
# The tarball leaves out debian/ (.gitattributes): the Debian source package
# is that tarball as tolmar_VERSION.orig.tar.gz, with debian/ over it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

fail() {
  echo "tools/release.sh: $*" >&2
  exit 1
}
usage() {
  echo "usage: tools/release.sh files | tag | tarball [REVISION [FOLDER]]" >&2
  exit 2
}

# The newest version that the NEWS.md file $1 names, and its day (empty
# while it is not released).
newest() {
  local line
  line=$(cmake -DNEWS="$1" -P "$top/packaging/news.cmake")
  version=${line%% *}
  day=
  if [[ $line == *" "* ]]; then day=${line#* }; fi
}

case "${1:-}" in
  files)
    [ $# -eq 1 ] || usage
    cmake -DSOURCE_DIR="$top" -DMODE=write -P "$top/packaging/derived-files.cmake"
    ;;
  tag)
    [ $# -eq 1 ] || usage
    cd "$top"
    [ -z "$(git status --porcelain)" ] || fail "commit or put away what is not committed first"
    newest NEWS.md
    [ -n "$day" ] || fail "NEWS.md does not date $version: give its heading the day of the release"
    cmake -DSOURCE_DIR="$top" -DMODE=check -P packaging/derived-files.cmake ||
      fail "run tools/release.sh files and commit what it writes"
    tag=v$version
    if git rev-parse -q --verify "refs/tags/$tag" >/dev/null; then
      [ "$(git rev-parse "$tag^{commit}")" = "$(git rev-parse HEAD)" ] ||
        fail "$tag already tags another commit, $(git rev-parse --short "$tag^{commit}")"
      echo "$tag already tags HEAD"
    else
      git tag -a "$tag" -m "tolmar $version ($day)"
      echo "tagged HEAD as $tag"
    fi
    ;;
  tarball)
    [ $# -le 3 ] || usage
    cd "$top"
    revision=${2:-}
    if [ -z "$revision" ]; then
      newest NEWS.md
      revision=v$version
      git rev-parse -q --verify "refs/tags/$revision" >/dev/null ||
        fail "no tag $revision: tools/release.sh tag makes it, or name a revision"
    fi
    folder=$(cd "${3:-.}" && pwd)
    commit=$(git rev-parse --verify "$revision^{commit}") || fail "$revision names no commit"
    news=$(mktemp)
    tarball=
    trap 'rm -f "$news" "$tarball.part"' EXIT
    git show "$commit:NEWS.md" >"$news"
    newest "$news"
    tarball=$folder/tolmar-$version.tar.gz
    # The bytes depend on nothing of this checkout's settings: line ends as
    # committed, modes 0644 and 0755.
    git -c core.autocrlf=false -c tar.umask=0022 archive --format=tar --prefix="tolmar-$version/" "$commit" |
      gzip -9n >"$tarball.part"
    chmod 0644 "$tarball.part"
    mv "$tarball.part" "$tarball"
    echo "$tarball"
    ;;
  *) usage ;;
esac
