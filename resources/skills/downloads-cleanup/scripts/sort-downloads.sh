#!/bin/sh
# Sorts loose files at the top of ~/Downloads into ~/Downloads/Sorted/<Kind>/.
#   sort-downloads.sh --preview [--skip KIND]...   show what would move; change nothing
#   sort-downloads.sh --apply   [--skip KIND]...   move them (never overwrites, never deletes)
# DOWNLOADS overrides the folder (for trying it out on a copy).
set -u

mode=""
skipped_kinds=" "
while [ $# -gt 0 ]; do
    case "$1" in
    --preview | --apply) mode=$1 ;;
    --skip)
        [ $# -ge 2 ] || { echo "--skip needs a kind, such as Images." >&2; exit 2; }
        skipped_kinds="$skipped_kinds$2 "
        shift
        ;;
    *) echo "Unknown option: $1" >&2; exit 2 ;;
    esac
    shift
done
[ -n "$mode" ] || { echo "Say --preview or --apply." >&2; exit 2; }

folder=${DOWNLOADS:-$HOME/Downloads}
target="$folder/Sorted"
[ -d "$folder" ] || { echo "There is no folder at $folder." >&2; exit 1; }

kind_of() {
    extension=$(printf '%s' "${1##*.}" | tr '[:upper:]' '[:lower:]')
    case "$extension" in
    pdf | doc | docx | pages | txt | rtf | md | odt | epub) echo Documents ;;
    xls | xlsx | numbers | csv | tsv | ods) echo Spreadsheets ;;
    ppt | pptx | key | odp) echo Presentations ;;
    jpg | jpeg | png | gif | heic | webp | svg | tiff | bmp) echo Images ;;
    mp3 | m4a | wav | aiff | flac | ogg) echo Audio ;;
    mp4 | mov | m4v | avi | mkv | webm) echo Video ;;
    zip | tar | gz | tgz | bz2 | xz | 7z | rar) echo Archives ;;
    dmg | pkg | iso) echo Installers ;;
    py | js | ts | json | yaml | yml | sh | html | css | java | rb | rs | go) echo Code ;;
    *) echo "" ;;
    esac
}

moved=0
planned=0
other=0
recent=0
taken=""
plan=""
# Files changed in the last two days may still be in use.
recent_list=$(find "$folder" -maxdepth 1 -type f -mtime -2 2>/dev/null)

for file in "$folder"/* "$folder"/.[!.]*; do
    [ -f "$file" ] && [ ! -L "$file" ] || continue
    name=${file##*/}
    case "$name" in
    .DS_Store | .localized) continue ;;
    *.crdownload | *.download | *.part) recent=$((recent + 1)); continue ;;
    esac
    if printf '%s\n' "$recent_list" | grep -Fxq -- "$file"; then
        recent=$((recent + 1))
        continue
    fi
    kind=$(kind_of "$name")
    if [ -z "$kind" ] || [ "$name" = "${name##*.}" ]; then
        other=$((other + 1))
        continue
    fi
    case "$skipped_kinds" in *" $kind "*) continue ;; esac
    if [ -e "$target/$kind/$name" ]; then
        taken="$taken  $name (a file of that name is already in Sorted/$kind)
"
        continue
    fi
    planned=$((planned + 1))
    plan="$plan$kind	$name
"
    if [ "$mode" = --apply ]; then
        mkdir -p "$target/$kind" && mv -n "$file" "$target/$kind/$name" && [ ! -e "$file" ] &&
            moved=$((moved + 1))
    fi
done

if [ "$mode" = --preview ]; then
    echo "Preview — nothing has been moved."
    if [ $planned -eq 0 ]; then
        echo "No files to sort."
    else
        echo "$planned file(s) would move into $target:"
        printf '%s' "$plan" | cut -f1 | sort | uniq -c | while read -r count kind; do
            echo "  $kind: $count"
        done
        echo
        printf '%s' "$plan" | sort | while IFS='	' read -r kind name; do
            echo "  $name → Sorted/$kind/"
        done
    fi
else
    echo "Moved $moved of $planned file(s) into $target."
fi
[ -n "$taken" ] && printf 'Left in place:\n%s' "$taken"
[ $recent -gt 0 ] && echo "Skipped $recent recent or unfinished download(s)."
[ $other -gt 0 ] && echo "Left $other file(s) of other kinds where they are."
exit 0
