// One ear of a rack unit: two holes with a screw head each. The style sheet
// keeps one hole in 1U units and gives each screw position its own image.
export function RackEar() {
  return (
    <div className="ear" aria-hidden="true">
      <div className="hole">
        <i />
      </div>
      <div className="hole">
        <i />
      </div>
    </div>
  );
}
