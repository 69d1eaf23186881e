#!/usr/bin/env bash
# Checks that the engine's tiers reach only down. Two checks over the same tier list:
# - no source of a tier includes a header of a folder in a higher tier or a sibling;
# - every symbol a tier's archives reference is defined in that tier, a tier below it or
#   outside the engine (the system libraries): a reference that only a higher tier defines
#   is a call up, caught even where the whole program would link.
# Each failure is printed with the file or object and the include or symbol.
#
# usage: check-tiers.sh NM SOURCE_ROOT TIER...
# where each TIER is name:folder[,folder...]:archive[,archive...], lowest tier first. A name
# starting with "+" makes the tier a sibling of the one before it: they stand on the same
# tiers and neither may reach the other.
set -euo pipefail
export LC_ALL=C

nm_program=$1
root=$2
shift 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

names=()
folders=()
levels=()
level=-1
index=0
for tier in "$@"; do
  IFS=: read -r name tier_folders tier_archives <<<"$tier"
  if [[ $name == +* ]]; then
    name=${name#+}
  else
    level=$((level + 1))
  fi
  names+=("$name")
  levels+=("$level")
  folders+=("$tier_folders")
  IFS=, read -r -a archives <<<"$tier_archives"
  # Defined symbols (weak ones included) and undefined references with their object.
  "$nm_program" --defined-only --format=posix "${archives[@]}" 2>/dev/null |
    awk 'NF >= 2 { print $1 }' | sort -u >"$work/defined.$index"
  "$nm_program" -A --undefined-only --format=posix "${archives[@]}" 2>/dev/null |
    awk '{ member = $1; sub(/:$/, "", member); print $2 "\t" member }' | sort -u >"$work/undefined.$index"
  index=$((index + 1))
done

failed=0
count=${#names[@]}
for ((i = 0; i < count; i++)); do
  above_folders=()
  above_symbols=()
  for ((j = 0; j < count; j++)); do
    [ "$j" -ne "$i" ] && [ "${levels[$j]}" -ge "${levels[$i]}" ] || continue
    IFS=, read -r -a list <<<"${folders[$j]}"
    above_folders+=("${list[@]}")
    above_symbols+=("$work/defined.$j")
  done
  [ ${#above_folders[@]} -ne 0 ] || continue

  # Includes of a higher tier's headers.
  IFS=, read -r -a own <<<"${folders[$i]}"
  pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($(IFS='|'; echo "${above_folders[*]}"))/"
  if (cd "$root" && grep -rnE --include='*.h' --include='*.cpp' "$pattern" "${own[@]}") >"$work/includes.$i"; then
    failed=1
    echo "Tier ${names[$i]} includes headers of a tier above or beside it:"
    sed 's/^/  /' "$work/includes.$i"
  fi

  # References that neither this tier nor those below define, but a higher tier does.
  below=()
  for ((j = 0; j < count; j++)); do
    [ "$j" -eq "$i" ] || [ "${levels[$j]}" -lt "${levels[$i]}" ] && below+=("$work/defined.$j")
  done
  sort -u "${below[@]}" >"$work/allowed"
  sort -u "${above_symbols[@]}" >"$work/above"
  join -t $'\t' -v 1 "$work/undefined.$i" "$work/allowed" | join -t $'\t' - "$work/above" >"$work/up.$i" || true
  if [ -s "$work/up.$i" ]; then
    failed=1
    echo "Tier ${names[$i]} references symbols defined only above or beside it:"
    while IFS=$'\t' read -r symbol member; do
      printf '  %s: %s\n' "$member" "$(echo "$symbol" | c++filt)"
    done <"$work/up.$i"
  fi
done
if [ $failed -eq 0 ]; then
  echo "Every tier includes and references only itself and the tiers below it (${names[*]})."
fi
exit $failed
