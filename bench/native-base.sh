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

# base_turns <program> <turns>: the base and the new program take turns; every sample line goes,
# as "base …" or "new …", to the file whose path is printed.
base_turns() {
  local samples="$build/bench/$1-samples" turn which program
  : > "$samples"
  for ((turn = 1; turn <= $2; turn++)); do
    for which in base new; do
      program="$build/bench/$1"
      [ "$which" = base ] && program="$build/bench/$1_base"
      "$program" --samples | sed "s/^sample/$which/" >> "$samples" || return 1
    done
  done
  echo "$samples"
}
