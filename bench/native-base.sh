# Sourced by the native benches that run beside another revision's native half in one run. They
# set `root` and `build` and define `compile <source root> <output>`; their program prints its
# samples as "sample …" lines when given --samples.

# base_build <revision> <program>: that revision's src/, compiled as $build/bench/<program>_base.
base_build() {
  local src="$build/bench/$2-base-src"
  rm -rf "$src" && mkdir -p "$src"
  git -C "$root" archive "$1" src | tar -x -C "$src" || return 1
  compile "$src" "$build/bench/$2_base"
}

# base_turns <program> <turns> [<base arguments> [<new arguments>]]: the base and the new program
# take turns, each given its arguments (split at spaces) after --samples; every sample line goes,
# as "base …" or "new …", to the file whose path is printed.
base_turns() {
  local samples="$build/bench/$1-samples" turn which program extra
  : > "$samples"
  for ((turn = 1; turn <= $2; turn++)); do
    for which in base new; do
      program="$build/bench/$1" extra="${4:-}"
      [ "$which" = base ] && program="$build/bench/$1_base" extra="${3:-}"
      # shellcheck disable=SC2086
      "$program" --samples $extra | sed "s/^sample/$which/" >> "$samples" || return 1
    done
  done
  echo "$samples"
}
