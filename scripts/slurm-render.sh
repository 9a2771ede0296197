#!/usr/bin/env bash
# Renders one batch run as a Slurm job array of N tasks:
#
#     scripts/slurm-render.sh [-s SBATCH_OPTION]... N DIR/PREFIX ORBITLANTERN_OPTION...
#
# submits `sbatch --array=0-(N-1)`; task I runs
#     orbitlantern ORBITLANTERN_OPTION... --part I/N --output DIR/PREFIX
# (I and N from SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT), so that the N
# tasks together write exactly the files of one process. Every -s passes one
# option to sbatch (-s --partition=gpu -s --gres=gpu:1 -s --wait). DIR must
# exist and be shared by the nodes; the task logs go to DIR/PREFIX_task_%a.log.
# The program is $ORBITLANTERN, else build/orbitlantern next to this script;
# tasks run headless (no display) and use the node's GPU through EGL.
# Prints the job id.
#
# A film (--film FILE among the options): the array renders the keyframes
# DIR/PREFIX_NNNN.exr, and a second job, started once every task of the array
# has succeeded, assembles them into FILE (orbitlantern OPTION... --assemble
# DIR/PREFIX, its log DIR/PREFIX_assemble.log); its job id is printed on a
# second line.
set -euo pipefail

if [ "${1:-}" = "--task" ] || [ "${1:-}" = "--assemble-task" ]; then
    # Inside the job: the program, the prefix, then the program's options.
    kind=$1
    shift
    binary=$1
    prefix=$2
    shift 2
    unset DISPLAY WAYLAND_DISPLAY
    if [ "$kind" = "--assemble-task" ]; then
        exec "$binary" "$@" --assemble "$prefix"
    fi
    exec "$binary" "$@" --part "$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT" --output "$prefix"
fi

usage() {
    echo "usage: $0 [-s SBATCH_OPTION]... N DIR/PREFIX ORBITLANTERN_OPTION..." >&2
    exit 2
}

sbatch_options=()
while getopts "s:" flag; do
    case "$flag" in
    s) sbatch_options+=("$OPTARG") ;;
    *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 2 ] || usage
tasks=$1
prefix=$2
shift 2
[[ $tasks =~ ^[1-9][0-9]*$ ]] || { echo "slurm-render: N must be a positive number: $tasks" >&2; exit 2; }
dir=$(dirname -- "$prefix")
[ -d "$dir" ] || { echo "slurm-render: no such directory: $dir" >&2; exit 2; }

here=$(cd "$(dirname -- "$0")" && pwd)
binary=${ORBITLANTERN:-$here/../build/orbitlantern}
[ -x "$binary" ] || { echo "slurm-render: no program at $binary" >&2; exit 2; }
binary=$(cd "$(dirname -- "$binary")" && pwd)/$(basename -- "$binary")
prefix=$(cd "$dir" && pwd)/$(basename -- "$prefix")

film=false
for option in "$@"; do
    if [ "$option" = "--film" ]; then
        film=true
    fi
done

# sbatch keeps a copy of this script for the tasks; the arguments after it
# reach each task unchanged, word for word.
if ! $film; then
    exec sbatch --parsable --job-name=orbitlantern --array="0-$((tasks - 1))" \
        --output="${prefix}_task_%a.log" "${sbatch_options[@]}" \
        "$here/slurm-render.sh" --task "$binary" "$prefix" "$@"
fi
array=$(sbatch --parsable --job-name=orbitlantern --array="0-$((tasks - 1))" \
    --output="${prefix}_task_%a.log" "${sbatch_options[@]}" \
    "$here/slurm-render.sh" --task "$binary" "$prefix" "$@")
echo "$array"
exec sbatch --parsable --job-name=orbitlantern-assemble --dependency="afterok:${array%%;*}" \
    --output="${prefix}_assemble.log" "${sbatch_options[@]}" \
    "$here/slurm-render.sh" --assemble-task "$binary" "$prefix" "$@"
